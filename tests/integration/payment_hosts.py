#!/usr/bin/env python3
"""The payment providers, a bank and outside sites on one local https server, for the payment
tests: the provider redirects to the bank's page, which reports that the program's bar is on
it and then does what its "via" parameter asks. The same hosts answer over plain http too.
Every request is logged as a JSON line."""
import argparse
import http.server
import json
import ssl
import threading
from urllib.parse import urlsplit, parse_qs

BANK_PAGE = """<!doctype html><meta charset="utf-8"><title>3-D Secure</title>
<body><p>Підтвердження платежу</p><script>
var via = new URLSearchParams(location.search).get("via") || "";
var leave = { bad: "https://bad.test/page", noname: "https://nowhere.invalid/page" };
function bar() { return document.getElementById("qv-pay-back"); }
function whenBar() {
  if (!bar()) return setTimeout(whenBar, 50);
  fetch("/bar-seen?via=" + via).then(function () {
    if (via === "bar") bar().children[0].click();
    if (leave[via]) {
      location.href = leave[via];
      setInterval(function () { fetch("/still-here?via=" + via + "&bar=" + !!bar()); }, 300);
    }
  });
}
whenBar();
</script>"""

PLAIN_PAGE = """<!doctype html><meta charset="utf-8"><title>Сторінка</title><p>Сторінка</p>"""


def main():
    parser = argparse.ArgumentParser()
    for name in ("cert", "key", "bad-cert", "bad-key", "log", "ready"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self):
            host = (self.headers.get("Host") or "").split(":")[0]
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "host": host,
                                      "path": self.path}) + "\n")
            url = urlsplit(self.path)
            if url.path == "/go-bank":
                self.send_response(302)
                self.send_header("Location", "https://acs.bank.test/3ds?" + url.query)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = (BANK_PAGE if host == "acs.bank.test" and url.path == "/3ds"
                    else PLAIN_PAGE).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = answer
        do_POST = answer

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    bad = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    bad.load_cert_chain(args.bad_cert, args.bad_key)

    def choose(sock, name, _):
        if name == "bad.test":
            sock.context = bad

    context.sni_callback = choose
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    # The same hosts over plain http, so that a request the window should never send is seen.
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Handler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    open(args.ready, "w").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
