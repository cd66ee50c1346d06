// What ptzhost serve --onvif sustains on loopback with the virtual dome:
// successful (200) answers to authenticated requests a second from several
// clients while the line is kept at its 60 frames a second, refusals shown
// apart and never counted, and the time from a ContinuousMove
// request to its frame leaving the process (the frame line that serve
// prints as it writes the frame), p50/p99 over a paced stream of moves.
// Not a test: run it by hand (README, Performance).
//   PTZHOST=build-bench/ptzhost/ptzhost node bench/onvif_bench.mjs
import { createHash, randomBytes } from 'node:crypto';
import { performance } from 'node:perf_hooks';

import { PASSWORD, Serve, USER } from '../tests/onvif/clients/harness.mjs';

const SECONDS = Number(process.env.SECONDS_EACH ?? 5);
const CLIENTS = Number(process.env.CLIENTS ?? 8);
const MOVES = Number(process.env.MOVES ?? 600);

// A fresh UsernameToken for every request: a repeated one is a replay.
function envelope(body) {
  const nonce = randomBytes(16);
  const created = new Date().toISOString();
  const digest = createHash('sha1').update(Buffer.concat([nonce, Buffer.from(created + PASSWORD)]))
    .digest('base64');
  return '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header>' +
    '<Security xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">' +
    `<UsernameToken><Username>${USER}</Username>` +
    '<Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">' +
    `${digest}</Password><Nonce>${nonce.toString('base64')}</Nonce>` +
    '<Created xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">' +
    `${created}</Created></UsernameToken></Security></s:Header><s:Body>${body}</s:Body></s:Envelope>`;
}

const PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"';
const TT = 'xmlns="http://www.onvif.org/ver10/schema"';
const move = (x) => envelope(`<ContinuousMove ${PTZ}><ProfileToken>Profile_1</ProfileToken>` +
  `<Velocity><PanTilt ${TT} x="${x}" y="0"/></Velocity><Timeout>PT60S</Timeout></ContinuousMove>`);
const getStatus = () => envelope(`<GetStatus ${PTZ}><ProfileToken>Profile_1</ProfileToken></GetStatus>`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CLIENTS loops of `request` until `until` resolves; returns the rate of
// successful answers (200) alone, any other answer by status, and the
// line's frames a second meanwhile. A refusal is no request served, so it
// never counts towards the rate.
async function load(serve, request, until) {
  const counts = new Map();
  let done = false;
  until.then(() => { done = true; });
  const start = performance.now();
  const firstFrame = serve.frames.length;
  let turn = 0;
  await Promise.all(Array.from({ length: CLIENTS }, async () => {
    while (!done) {
      const { status: code } = await serve.post('/onvif/ptz_service', request(turn++));
      counts.set(code, (counts.get(code) ?? 0) + 1);
    }
  }));
  const seconds = (performance.now() - start) / 1000;
  const others = [...counts].filter(([code]) => code !== 200);
  const failed = others.length === 0 ? 'none other'
    : others.map(([code, n]) => `${n} x ${code}, not counted`).join(', ');
  return `${Math.round((counts.get(200) ?? 0) / seconds)} successful answers/s ` +
    `from ${CLIENTS} clients (${failed}); ` +
    `line ${Math.round((serve.frames.length - firstFrame) / seconds)} frames/s`;
}

// MOVES ContinuousMove requests, one about every 20 ms and never within
// 18 ms of the one before, each with the next pan speed of a cycle: each
// move's frame differs from the one before it and none is replaced while
// it waits, so that the line carries about 50 frames a second and every
// move is timed from its request to its frame's line.
async function paced(serve) {
  const speeds = [0.25, 0.5, 0.75, 1, -0.25, -0.5, -0.75, -1];
  const from = serve.frames.length;
  const sent = [];
  const start = performance.now();
  for (let i = 0; i < MOVES; ++i) {
    // A frame time and a little after the one before, whatever the load.
    const due = Math.max(start + i * 20 + (Math.random() - 0.5) * 4,
      (sent[i - 1] ?? 0) - performance.timeOrigin + 18);
    await sleep(Math.max(0, due - performance.now()));
    sent.push(performance.timeOrigin + performance.now());
    const { status: code } = await serve.post('/onvif/ptz_service', move(speeds[i % speeds.length]));
    if (code !== 200) throw new Error(`move ${i}: ${code}`);
  }
  await serve.frameCount(from + MOVES);
  const seconds = (performance.now() - start) / 1000;
  const frames = serve.frames.slice(from, from + MOVES);
  for (let i = speeds.length; i < MOVES; ++i)
    if (frames[i].hex !== frames[i - speeds.length].hex) throw new Error(`frame ${i} is not its move's`);
  const times = frames.map((frame, i) => frame.atPrecise - sent[i]).sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  return `${MOVES} ContinuousMove to their frames: p50 ${at(0.5)} ms, p99 ${at(0.99)} ms, ` +
    `max ${times[times.length - 1].toFixed(1)} ms; line ${Math.round(MOVES / seconds)} frames/s`;
}

const serve = await Serve.start(['--no-discovery', '--onvif-timeout', '60']);
try {
  console.log(`alone: ${await paced(serve)}`);
  const moves = paced(serve);
  const status = await load(serve, () => getStatus(), moves);
  console.log(`with GetStatus from ${CLIENTS} clients: ${await moves}`);
  console.log(`GetStatus meanwhile: ${status}`);
  const flood = await load(serve, (turn) => move(turn % 2 ? 0.5 : -0.5), sleep(SECONDS * 1000));
  console.log(`ContinuousMove for ${SECONDS} s, coalesced on the line: ${flood}`);
} finally {
  await serve.stop();
}
