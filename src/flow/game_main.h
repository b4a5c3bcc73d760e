// The program's entry: the title, then games one after another.
#pragma once

int game_main(int argc, char** argv);
