"""A first visit to the web page, measured with the DevTools protocol: every
byte on the wire for every target of the browser (the page and its service
worker alike) from the navigation until the offline copy is kept, beside
the page's files as served compressed; and the time to the first frame on
two slow links.

The browser's own DevTools connection (python3-websocket) attaches to each
target as it comes, so that the worker's fetches are counted too, which the
page's own log does not see.
"""

import http.client
import json
import os
import threading
import time

import websocket

import browser

# (name, bytes per second, latency in ms) of the slow links.
SLOW_LINKS = [("1.6 Mbit/s, 150 ms", 200000, 150), ("400 kbit/s, 300 ms", 50000, 300)]


def served_bytes(page_dir):
    """The page's files as a server of FILE.gz sends them: compressed where
    the build left FILE.gz, else as they are."""
    total = 0
    for name in os.listdir(page_dir):
        if name.endswith(".gz"):
            continue
        path = os.path.join(page_dir, name)
        total += os.path.getsize(path + ".gz" if os.path.exists(path + ".gz") else path)
    return total


class Wire:
    """Network events of every target of one browser, through its DevTools
    socket: each target attached as it comes, its network watched, then let go."""

    def __init__(self, debugger_address, origin):
        c = http.client.HTTPConnection(debugger_address, timeout=10)
        c.request("GET", "/json/version")
        url = json.loads(c.getresponse().read())["webSocketDebuggerUrl"]
        c.close()
        self.origin = origin
        self.socket = websocket.create_connection(url, suppress_origin=True, timeout=10)
        self.lock = threading.Lock()
        self.next_id = 0
        self.urls = {}      # (session, request id) -> url
        self.bytes = {}     # url -> bytes on the wire, summed over its fetches
        self.fetches = 0
        self.kinds = set()  # the kinds of target seen
        self.running = True
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        self.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})

    def send(self, method, params=None, session=None):
        with self.lock:
            self.next_id += 1
            message = {"id": self.next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            self.socket.send(json.dumps(message))

    def read(self):
        while self.running:
            try:
                message = json.loads(self.socket.recv())
            except (websocket.WebSocketTimeoutException, ValueError):
                continue
            except Exception:
                return
            method, params, session = message.get("method"), message.get("params", {}), message.get("sessionId")
            if method == "Target.attachedToTarget":
                child = params["sessionId"]
                self.kinds.add(params["targetInfo"]["type"])
                self.send("Network.enable", {}, child)
                self.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                                   "flatten": True}, child)
                self.send("Runtime.runIfWaitingForDebugger", {}, child)
            elif method == "Network.requestWillBeSent":
                self.urls[(session, params["requestId"])] = params["request"]["url"]
            elif method == "Network.loadingFinished":
                url = self.urls.get((session, params["requestId"]), "")
                if url.startswith(self.origin):
                    self.fetches += 1
                    self.bytes[url] = self.bytes.get(url, 0) + params["encodedDataLength"]

    def close(self):
        self.running = False
        self.socket.close()


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.1)


def first_visit(page_dir):
    """{'wire': bytes, 'fetches': n, 'files': the compressed files' bytes, 'per_url': {...}}."""
    page = browser.Page(page_dir)
    try:
        wire = Wire(page.driver.capabilities["goog:chromeOptions"]["debuggerAddress"], page.url)
        try:
            time.sleep(0.5)  # the blank tab attached
            page.open()
            wait_for(lambda: page.stats().get("offline") in ("ready", "failed"), 60, "the offline copy")
            check = page.stats()["offline"]
            if check != "ready":
                raise RuntimeError("the offline copy failed")
            time.sleep(2)  # the worker's last fetches reported
            return {"wire": sum(wire.bytes.values()), "fetches": wire.fetches, "files": served_bytes(page_dir),
                    "per_url": dict(wire.bytes), "kinds": sorted(wire.kinds)}
        finally:
            wire.close()
    finally:
        page.close()


def first_frame_on(page_dir, throughput, latency):
    """ms from navigation to the first frame of a first visit on a link of
    throughput bytes/s each way and latency ms."""
    page = browser.Page(page_dir)
    try:
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": latency, "downloadThroughput": throughput, "uploadThroughput": throughput})
        page.open()
        wait_for(lambda: page.stats().get("firstFrameMs") is not None, 120, "the first frame")
        return page.stats()["firstFrameMs"]
    finally:
        page.close()


def rows(page_dir):
    visit = first_visit(page_dir)
    ratio = visit["wire"] / visit["files"]
    found = [
        {"name": "6. first visit, bytes on the wire", "variant": "every target", "unit": "bytes",
         "samples": [visit["wire"]], "note": "%d fetches; the files compressed: %d bytes, %.3fx"
         % (visit["fetches"], visit["files"], ratio), "target": "<= 1.1x the files", "ok": ratio <= 1.1},
    ]
    for name, throughput, latency in SLOW_LINKS:
        found.append({"name": "6. first visit, navigation to the first frame", "variant": name, "unit": "ms",
                      "samples": [first_frame_on(page_dir, throughput, latency)]})
    return found
