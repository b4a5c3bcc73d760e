"""A real nginx (Debian's) of its own in a folder, on 127.0.0.1, for the
board's tests and bench: started with the server blocks given, stopped by
signal."""
import os
import signal
import socket
import subprocess

from cases import check, wait_until

PROGRAM = "/usr/sbin/nginx"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    def __init__(self, folder, servers, port, worker_connections=1024):
        """servers: the http block's server blocks; port: the one to wait on."""
        self.folder, self.port = folder, port
        temp = os.path.join(folder, "temp")
        os.makedirs(temp, exist_ok=True)
        os.chmod(temp, 0o777)
        paths = "".join("    %s_temp_path %s/%s;\n" % (kind, temp, kind)
                        for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(folder, "servers.conf"), "w") as f:
            f.write(servers)
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write("%sdaemon off;\nworker_processes 1;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                    "events { worker_connections %d; }\nhttp {\n    access_log off;\n%s    include %s/servers.conf;\n}\n"
                    % ("user nobody nogroup;\n" if os.geteuid() == 0 else "", folder, folder, worker_connections,
                       paths, folder))
        self.process = subprocess.Popen([PROGRAM, "-p", folder, "-e", os.path.join(folder, "error.log"), "-c",
                                         os.path.join(folder, "nginx.conf")], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self.listening, what="nginx listening on 127.0.0.1:%d" % port, shows=self.errors)

    def listening(self):
        check(self.process.poll() is None, "nginx ended: %s" % self.errors())
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def errors(self):
        try:
            with open(os.path.join(self.folder, "error.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return "no error log"

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        self.process.wait(timeout=30)
