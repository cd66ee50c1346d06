// onvif-util, a client written elsewhere, finds ptzhost serve --onvif by
// WS-Discovery, inside a network namespace that this test makes (as root)
// so that no multicast leaves loopback: Hello at start, the Probe
// answered, Bye at the end.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = process.getuid?.() === 0;

test('onvif-util -a finds the device by WS-Discovery', {
  skip: root || process.env.CI === 'true' ? false : 'needs root for a network namespace',
}, () => {
  const output = execFileSync('unshare', ['-n', process.execPath, join(here, 'discovery_namespace.mjs')],
    { encoding: 'utf8', timeout: 60000 });
  const seen = JSON.parse(output.trim().split('\n').pop());
  const address = `http://127.0.0.1:${seen.port}/onvif/device_service`;

  assert.match(seen.found, /Found 1 camera/);
  // Its address, then the name and hardware from the scopes.
  assert.match(seen.found, /^127\.0\.0\.1 .*\(ptzhost Pelco Spectra P-Protocol\)$/m);
  assert.match(seen.session, /successfully connected to host/);
  assert.match(seen.session, /Profile_1/);
  assert.equal(seen.status, 143);

  assert.equal(seen.hello.length, 1);
  assert.match(seen.hello[0], new RegExp(`<d:XAddrs>${address}</d:XAddrs>`));
  const endpoint = /<a:Address>(urn:uuid:[0-9a-f-]+)<\/a:Address>/.exec(seen.hello[0])?.[1];
  assert.ok(endpoint, seen.hello[0]);
  assert.equal(seen.bye.length, 1);
  assert.ok(seen.bye[0].includes(endpoint), seen.bye[0]);
});
