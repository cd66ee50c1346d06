// The npm package `onvif` over HTTPS against ptzhost serve --onvif
// --tls-self-signed: the addresses it is given are https ones, and what it
// asks for through them reaches the virtual dome at the line's far end.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import onvif from 'onvif';

import { Dome, PASSWORD, Serve, USER, promised } from './harness.mjs';

const STOP = 'A0 00 00 00 00 00 AF 0F';
const PAN_RIGHT_47 = 'A0 00 00 02 2F 00 AF 22';

describe('the onvif package over HTTPS', () => {
  let dome;
  let serve;
  let cam;
  before(async () => {
    dome = await Dome.start();
    serve = await Serve.start(['--no-discovery', '--tls-self-signed', '--device', dome.path]);
    cam = new onvif.Cam({
      hostname: '127.0.0.1', port: serve.port, username: USER, password: PASSWORD,
      autoconnect: false, useSecure: true,
      // A certificate of its own, which a user takes by its fingerprint.
      secureOpts: { rejectUnauthorized: false },
    });
    await promised(cam, 'connect');
  });
  after(async () => {
    assert.equal(await serve.stop(), 143);
    await dome.stop();
  });

  test('GetCapabilities and GetServices give https addresses on the port served', async () => {
    assert.ok(serve.base.startsWith('https://'), serve.base);
    const origin = `https://127.0.0.1:${serve.port}`;
    const capabilities = (await promised(cam, 'getCapabilities')).result;
    const given = ['device', 'media', 'PTZ', 'imaging'].map((s) => capabilities[s].XAddr);
    assert.deepEqual(given.filter((a) => !a.startsWith(origin + '/onvif/')), [], given.join(' '));
    const services = (await promised(cam, 'getServices', false)).result;
    const addresses = services.map((s) => s.XAddr);
    assert.ok(addresses.length >= 4, addresses.join(' '));
    assert.deepEqual(addresses.filter((a) => !a.startsWith(origin + '/onvif/')), [], addresses.join(' '));
  });

  test('a move and its stop through those addresses reach the dome', async () => {
    const from = dome.frames.length;
    await promised(cam, 'continuousMove', { x: 0.5, y: 0, zoom: 0 });
    await promised(cam, 'stop', {});
    assert.deepEqual(await dome.through(from, STOP), [PAN_RIGHT_47, STOP]);
  });

  test('plain HTTP on the same port is refused, and moves nothing', async () => {
    const from = dome.frames.length;
    const plain = new onvif.Cam({
      hostname: '127.0.0.1', port: serve.port, username: USER, password: PASSWORD, autoconnect: false,
    });
    // The secure connection's profile, so that the move is one the device
    // would obey over TLS.
    plain.activeSource = cam.activeSource;
    plain.defaultProfile = cam.defaultProfile;
    plain.uri = { ...cam.uri, ptz: new URL(cam.uri.ptz.href.replace('https:', 'http:')) };
    await assert.rejects(promised(plain, 'continuousMove', { x: 0.5, y: 0, zoom: 0 }),
      // The refusal is plain text, no SOAP envelope.
      /Wrong ONVIF SOAP response/);
    // A stop over TLS after it: the dome reads that alone.
    await promised(cam, 'stop', {});
    assert.deepEqual(await dome.through(from, STOP), [STOP]);
  });
});
