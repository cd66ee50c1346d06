// Run inside a network namespace of its own, as discovery_namespace.mjs is:
// ptzhost serve --onvif on 127.0.0.1, and another address of the machine
// (as its LAN address would be) that it was not put on. Probes
// that must go unanswered are each followed by one that must be answered,
// from the same socket, so that the answer to that one shows the other was
// seen and dropped. Prints what was answered as one JSON line.
import { execFileSync } from 'node:child_process';
import dgram from 'node:dgram';

import { Serve } from './harness.mjs';
import { loopbackMulticast, PORT, probe } from './network_namespace.mjs';

const LAN = '10.99.0.1';
loopbackMulticast();
execFileSync('ip', ['addr', 'add', `${LAN}/32`, 'dev', 'lo']);

// The answers each source's socket got, by the MessageID they relate to.
const answers = [];
const waiting = new Map();
async function socketAt(host) {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, host, resolve));
  socket.on('message', (message) => {
    const text = message.toString();
    const id = /<[^>]*RelatesTo>([^<]*)</.exec(text)?.[1];
    answers.push({ id, from: host, bytes: message.length });
    waiting.get(id)?.();
  });
  return socket;
}
const answered = (prefix) => answers.filter((a) => a.id?.startsWith(prefix));

// Sends `id` to `to` every 100 ms until it is answered; rejects after 20 s.
function answerTo(socket, id, to = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const send = () => socket.send(probe(id), PORT, to);
    const timer = setInterval(send, 100);
    const giveUp = setTimeout(() => {
      clearInterval(timer);
      reject(new Error(`no answer to ${id}`));
    }, 20000);
    waiting.set(id, () => {
      clearInterval(timer);
      clearTimeout(giveUp);
      resolve();
    });
    send();
  });
}

const serve = await Serve.start();
const prober = await socketAt('127.0.0.1');

// A unicast Probe to the machine's other address.
prober.send(probe('uuid:lan'), PORT, LAN);
await answerTo(prober, 'uuid:control-1');
// A MessageID past a few hundred bytes.
prober.send(probe(`uuid:long-${'x'.repeat(60000)}`), PORT, '127.0.0.1');
await answerTo(prober, 'uuid:control-2');

// A flood from one source.
const flooder = await socketAt('127.0.0.2');
const floodStart = Date.now();
for (let i = 0; i < 20000; ++i) {
  flooder.send(probe(`uuid:flood-${i}`), PORT, '127.0.0.1');
  if (i % 500 === 499) await new Promise((resolve) => setImmediate(resolve));
}
await answerTo(await socketAt('127.0.0.3'), 'uuid:control-3');
const floodSeconds = (Date.now() - floodStart) / 1000;

// One Probe from each of 200 sources at once, as forged sources would be.
const many = [];
for (let i = 0; i < 200; ++i)
  many.push(await socketAt(`127.0.${1 + Math.floor(i / 250)}.${(i % 250) + 4}`));
const manyStart = Date.now();
many.forEach((socket, i) => socket.send(probe(`uuid:many-${i}`), PORT, '127.0.0.1'));
await answerTo(await socketAt('127.0.9.9'), 'uuid:control-4');
const manySeconds = (Date.now() - manyStart) / 1000;

const status = await serve.stop();
for (const socket of [prober, flooder, ...many]) socket.close();
console.log(JSON.stringify({
  status,
  lan: answered('uuid:lan').length,
  long: answered('uuid:long').length,
  controls: answered('uuid:control').length > 0,
  flood: answered('uuid:flood').length,
  floodSeconds,
  many: answered('uuid:many').length,
  manySeconds,
}));
process.exit(0);
