// `serve`: the web console over HTTP, with a JSON API, an event stream and
// a control socket, until a stop signal, over one or more lines. A camera
// is named by its id (common/camera_id.h): on the first line its
// configured address, on line N (from 2) N * 1000 + address.
//
// What the page and scripts may use (every /api/ path takes the token, as
// "Authorization: Bearer T", on a WebSocket as its subprotocol
// "ptzhost.token.HEX" beside "ptzhost", or as "?token=T" for a client that
// can send neither (an EventSource), when one is set). On every
// path, the extension's too, the Host header must name this server, and a
// request with an Origin must come from the page's own:
//   GET  /, /index.html, /console.js, /console.css   the page, whole
//   GET  /api/session       what the page builds itself from: models,
//        cameras [1, 2, 2001, ...] (every camera id, line by line), names
//        {"2": "lobby"} (the named ones), virtual, topPan, topTilt,
//        commands, presets {"min", "max", "named": whether names are
//        kept}, auxOutputs, renewMs, leaseMs;
//        latched {"1": {"AUX1": false, ...}} by camera (the latched buttons'
//        states as written); lines [{"name": N, "cameras": [ids],
//        "addresses": [their configured addresses, in the same order],
//        "state": "ok"}, or "state": "lost" with "reason": R, "message": "line
//        lost: R" ("line lost: N: R" where there are several lines), "reopen":
//        why reopening failed, if it did] in order; line: the first lost one's,
//        else {"state": "ok"}, for a client that knows one line;
//        socket "/api/socket"
//   GET  /api/presets?camera=N  the camera's stored presets (the first
//        camera's without N): {"camera":N,"presets":[{"number":7,"name":
//        "door"}, ...]} ("" for no name), whichever front end stored them
//   GET  /api/capabilities  the driver's document
//   GET  /metrics           the counters in the Prometheus text format
//        (metrics.h; each line's by its name, line="N"), with the token as
//        /api/ takes it
//   GET  /healthz           no token: 200 "ok" while every line is up, 503
//        with a line "line lost: R" for each line lost (as the session's
//        message says it) while one is not
//   GET  /api/events        an event stream: "hello", then one "line" per
//        line, one "latched" per latched button and camera, the latest
//        "dome" per camera; then as they come:
//          {"type":"frame","camera":1,"hex":"A0 ...","meaning":...,"source":S}
//            S: "page", "watchdog", "shutdown", "page closed", "line back"
//          {"type":"dome","camera":1,"pan":..,"tilt":..,"zoom":..,"aux":[..],
//           "menu":false,"moving":false}        (the virtual dome only)
//          {"type":"latched","camera":1,"button":"AUX1","on":true}
//          {"type":"line","line":N,"state":"ok"|"lost","reason":R,
//           "message":M}
//   POST /api/move {"camera":1,"pan":P,"tilt":T,"zoom":Z}
//   POST /api/execute {"camera":1,"command":C,"value":V}; storing a
//        preset may give its "name" (none keeps the one it had), kept
//        before the frame goes out: 500 and nothing sent when it cannot be
//   POST /api/event {"camera":1,"id":"AUX1","action":"press"|"release"}
//   POST /api/toggle {"camera":1,"id":"AUX1"}   a latched button: press
//        when off, release when on
//     "camera" may be left out: the first line's first camera. A request
//     that sends frames is answered once they are written to its line: 200
//     {"result":0,"meaning":"done"} (for a latched button, "on" too: its
//     state once written). Otherwise 400
//     {"error":reason} for a bad body, an unknown button or action, a
//     preset outside the document's range or a command the driver refuses;
//     404 for an id of no camera; 409 {"error":..,"superseded":true} for a
//     move or lens drive that a later stop for its camera replaced before
//     it went out; 503 {"error":..} while the camera's line is busy (a stop
//     never is), lost ("line lost: R", with "line":"lost") or shutting
//     down.
//   GET  /api/socket        a WebSocket (same token and origin rules): the
//        events above as text messages, and commands as JSON objects with
//        "type" "move", "execute", "event" or "toggle", the fields of the
//        POST bodies, and any "ref"; each is answered with
//        {"type":"reply","ref":..,"status":N, ...the POST answer's fields}.
//        {"type":"ping","ref":..} is answered at once with {"type":"pong",
//        "ref":..}: the page's heartbeat, every 500 ms. A socket that
//        sends nothing (and answers no WebSocket ping) for 1.5 s is closed.
//        When the socket closes, every camera whose motion it started (and
//        nobody changed since) gets the all-stop frame at once.
// Moves and lens drives need renewing within leaseMs over either path, or
// the watchdog stops them.
#ifndef PTZCONSOLE_SERVER_H
#define PTZCONSOLE_SERVER_H

#include "driver_api.h"
#include "line_thread.h"
#include "log.h"
#include "serve_options.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace console {

// One line's device, as serve is given it.
struct LineAccess { // one per ServeOptions::lines entry, same order
  std::unique_ptr<FrameSink> sink; // open and guarded
  LineOpener reopen;               // opens and guards it again
};

// Serves until a stop signal, then stops every camera; Ctrl-Z stops every
// camera before the program is suspended. Prints the page's address first
// (with the token in its fragment, the only place it is ever shown), and with
// TLS the certificate's fingerprint; the log says the rest, and at the debug
// level each frame is a line of `out`. A line that fails is reported and
// reopened with its `reopen` every second, while the page is still
// served. Returns the exit status: 2 when the options are unusable or the
// address cannot be bound; else 128+N after stop signal N, having said so
// when the all-stop frame could not go out.
int serve(ServeOptions options, const hostapi::DriverApi &api,
          std::vector<LineAccess> lines, std::ostream &out, std::ostream &err);

} // namespace console

#endif
