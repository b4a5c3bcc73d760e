/*
 * Reads a column together with its neighbour, so that both halves of a full-width character give
 * the same code, attribute and style; cell_character then works from that view alone. Row and
 * column must be on the screen, as neither is checked.
 */
#include "game/console/cell_view.h"

#include "game/console/jis.h"

CellView cell_view(const ScreenModel& model, int row, int column) {
    const ScreenCell* line = model.cell[row];
    const ScreenCell& cell = line[column];
    CellView view{CellPlace::single, cell.ch, 0, 0, attr_byte(cell.attr), 0, false};
    if (cell.attr.kind == 1 && column + 1 < SCREEN_COLUMNS && line[column + 1].attr.kind == 3) {
        view.place = CellPlace::pair_first;
        view.first = cell.ch;
        view.second = line[column + 1].ch;
    } else if (cell.attr.kind == 3 && column > 0 && line[column - 1].attr.kind == 1) {
        view.place = CellPlace::pair_second;
        view.first = line[column - 1].ch;
        view.second = cell.ch;
        view.attr = attr_byte(line[column - 1].attr);
    } else if (cell.attr.kind != 0) {
        // The lost half keeps its attribute, so in reverse video it still shows as a block.
        view.ch = ' ';
    }
    // 2121h is the full-width space.
    const bool space = view.place == CellPlace::single ? view.ch == ' ' : view.first == 0x21 && view.second == 0x21;
    view.blank = shows_nothing(view.attr, space);
    // Attribute A6h gives style 26h: bright and colour 6 stay, 80h goes.
    view.style = view.blank ? PLAIN_STYLE : static_cast<std::uint8_t>((view.attr & SHOWN_FLAGS) | (view.attr & 0x07));
    return view;
}

char32_t cell_character(const CellView& view) {
    return view.place == CellPlace::single ? single_to_unicode(view.ch) : jis_to_unicode(view.first, view.second);
}
