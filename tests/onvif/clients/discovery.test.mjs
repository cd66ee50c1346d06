// onvif-util, a client written elsewhere, finds ptzhost serve --onvif by
// WS-Discovery, inside a network namespace that this test makes (as root)
// so that no multicast leaves loopback: Hello at start, the Probe
// answered, Bye at the end; and Probes as a hostile peer sends them get
// no more than they should.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = process.getuid?.() === 0;

const skip = root || process.env.CI === 'true' ? false : 'needs root for a network namespace';

// What the namespace saw when `script` ran there, serve given `args`.
function discover(args = [], script = 'discovery_namespace.mjs') {
  const output = execFileSync('unshare',
    ['-n', process.execPath, join(here, script), ...args],
    { encoding: 'utf8', timeout: 90000 });
  return JSON.parse(output.trim().split('\n').pop());
}

const endpointOf = (message) => /<a:Address>(urn:uuid:[0-9a-f-]+)<\/a:Address>/.exec(message)?.[1];

test('onvif-util -a finds the device by WS-Discovery', { skip }, () => {
  const seen = discover();
  const address = `http://127.0.0.1:${seen.port}/onvif/device_service`;

  assert.match(seen.found, /Found 1 camera/);
  // Its address, then the name and hardware from the scopes.
  assert.match(seen.found, /^127\.0\.0\.1 .*\(ptzhost Pelco Spectra P-Protocol\)$/m);
  assert.match(seen.session, /successfully connected to host/);
  assert.match(seen.session, /Profile_1/);
  assert.match(seen.session, /Resolution: 720 x 480/);
  assert.match(seen.session, /Available Resolutions\s+720 x 480/);
  assert.match(seen.session, /Brightness:/);
  assert.match(seen.session, /Min Brightness:/);
  assert.doesNotMatch(seen.session, /ERROR/);
  assert.equal(seen.status, 143);

  assert.equal(seen.hello.length, 1);
  assert.match(seen.hello[0], new RegExp(`<d:XAddrs>${address}</d:XAddrs>`));
  const endpoint = endpointOf(seen.hello[0]);
  assert.ok(endpoint, seen.hello[0]);
  assert.equal(seen.bye.length, 1);
  assert.ok(seen.bye[0].includes(endpoint), seen.bye[0]);
});

// The namespace has ports of its own: these are free there.
test('onvif-util -a finds each camera with a port of its own as a device', { skip }, () => {
  const seen = discover(['--address', '1-2', '--onvif-ports', '18101,18102']);
  assert.match(seen.found, /Found 3 cameras/);
  for (const name of ['ptzhost', 'ptzhost-camera-1', 'ptzhost-camera-2'])
    assert.match(seen.found, new RegExp(`^127\\.0\\.0\\.1 .*\\(${name} Pelco Spectra P-Protocol\\)$`, 'm'));
  assert.equal(seen.hello.length, 3);
  for (const port of [seen.port, 18101, 18102])
    assert.equal(seen.hello.filter((hello) =>
      hello.includes(`<d:XAddrs>http://127.0.0.1:${port}/onvif/device_service</d:XAddrs>`)).length, 1,
    `one Hello for port ${port}`);
  const endpoints = new Set(seen.hello.map(endpointOf));
  assert.equal(endpoints.size, 3, 'each device its own endpoint');
  assert.deepEqual(new Set(seen.bye.map(endpointOf)), endpoints);
});

// Each case a Probe that answers only what it should, and no flood.
test('WS-Discovery answers only on the address served, within limits', { skip }, () => {
  const seen = discover([], 'discovery_limits.mjs');
  assert.equal(seen.status, 143);
  assert.ok(seen.controls, 'the Probes on loopback are answered');
  assert.equal(seen.lan, 0, 'a unicast Probe to another network\'s address');
  assert.equal(seen.long, 0, 'a Probe whose MessageID is 60 KB');
  // A burst of three to a source, then one a second.
  assert.ok(seen.flood >= 1 && seen.flood <= 3 + Math.ceil(seen.floodSeconds),
    `${seen.flood} answers to 20,000 Probes in ${seen.floodSeconds} s`);
  // Ten at once in all, then five a second.
  assert.ok(seen.many <= 10 + 5 * Math.ceil(seen.manySeconds),
    `${seen.many} answers to 200 sources in ${seen.manySeconds} s`);
});

test('over TLS, the Hello gives the https address, and a Probe is answered', { skip }, () => {
  const seen = discover(['--tls-self-signed']);
  const address = `https://127.0.0.1:${seen.port}/onvif/device_service`;
  assert.match(seen.found, /Found 1 camera/);
  assert.equal(seen.hello.length, 1);
  assert.match(seen.hello[0], new RegExp(`<d:XAddrs>${address}</d:XAddrs>`));
  assert.equal(seen.status, 143);
});
