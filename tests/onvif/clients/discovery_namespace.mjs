// Run inside a network namespace of its own (discovery.test.mjs starts it
// with `unshare -n`), where only loopback exists: ptzhost serve --onvif
// with discovery on, a listener in the discovery group, a bad datagram,
// then `onvif-util -a` and a login session of onvif-util. Prints what each
// saw as one JSON line. Its arguments go to serve.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';

import { PASSWORD, Serve, USER } from './harness.mjs';
import { GROUP, loopbackMulticast, PORT } from './network_namespace.mjs';

loopbackMulticast();

const heard = [];
const listener = dgram.createSocket({ type: 'udp4', reuseAddr: true });
await new Promise((resolve) => listener.bind(PORT, resolve));
listener.addMembership(GROUP, '127.0.0.1');
listener.on('message', (message) => heard.push(message.toString()));

function run(command, args, input = '') {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', () => { clearTimeout(timer); resolve(output); });
    child.stdin.end(input);
  });
}

const serve = await Serve.start(process.argv.slice(2));
// Not even XML: dropped without an answer, and the responder goes on.
listener.send('<not a probe', PORT, GROUP);
const found = await run('onvif-util', ['-a']);
// The calls it makes while showing a device: the encoder's configuration
// and its options, the imaging settings and their options.
const session = await run('onvif-util', ['-u', USER, '-p', PASSWORD, '127.0.0.1'],
  'get profiles\nget video\nget video options\nget imaging\nget imaging options\nquit\n');
const status = await serve.stop();
// The Bye is sent before serve exits; give the loopback a moment to deliver it.
await new Promise((resolve) => setTimeout(resolve, 200));
listener.close();
const of = (action) => heard.filter((text) => text.includes(`/discovery/${action}<`));
console.log(JSON.stringify({
  port: serve.port, found, session, status,
  hello: of('Hello'), bye: of('Bye'),
}));
