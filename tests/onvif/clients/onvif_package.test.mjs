// The npm package `onvif`, a client written elsewhere, against ptzhost
// serve --onvif: what it asks for reaches the line as the driver's frames.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import onvif from 'onvif';

import { PASSWORD, Serve, USER, promised } from './harness.mjs';

const STOP = 'A0 00 00 00 00 00 AF 0F';

function camera(serve, password = PASSWORD, options = {}) {
  return new onvif.Cam({
    hostname: '127.0.0.1', port: serve.port, username: USER, password, autoconnect: false, ...options,
  });
}

describe('the onvif package', () => {
  let serve;
  let cam;
  before(async () => {
    serve = await Serve.start(['--no-discovery', '--onvif-timeout', '30']);
    cam = camera(serve);
    await promised(cam, 'connect');
  });
  after(async () => {
    assert.equal(await serve.stop(), 143);
  });

  test('connects and finds one fixed profile with its PTZ configuration', () => {
    assert.equal(cam.profiles.length, 1);
    const [profile] = cam.profiles;
    assert.equal(profile.$.token, 'Profile_1');
    assert.equal(profile.$.fixed, true);
    assert.equal(profile.PTZConfiguration.defaultPTZTimeout, 'PT30S');
    assert.equal(cam.activeSource.profileToken, 'Profile_1');
  });

  test('moves until told to stop, and a partial stop keeps the other axes', async () => {
    const from = serve.frames.length;
    await promised(cam, 'continuousMove', { x: 0.5, y: 0, zoom: 1 });
    await promised(cam, 'stop', { panTilt: false, zoom: true });
    await promised(cam, 'stop', { panTilt: true, zoom: false });
    await serve.frameCount(from + 3);
    assert.deepEqual(serve.sent(from), [
      'A0 00 00 22 2F 00 AF 02 (onvif)', // pan right, zoom tele
      'A0 00 00 02 2F 00 AF 22 (onvif)', // pan right
      `${STOP} (onvif)`,
    ]);
  });

  test('a move with a Timeout, PT0.5S, ends with the all-stop when it runs out', async () => {
    const from = serve.frames.length;
    await promised(cam, 'continuousMove', { x: -1, y: 0.25, timeout: 500 });
    await serve.frameCount(from + 2);
    assert.deepEqual(serve.sent(from), [
      'A0 00 00 0C 3F 21 AF 1D (onvif)', // pan left 63, tilt up 33
      `${STOP} (onvif timeout)`,
    ]);
    const [move, stop] = serve.frames.slice(from);
    assert.ok(stop.at - move.at >= 400, `stopped after ${stop.at - move.at} ms`);
  });

  test('a Timeout beyond the range is refused and nothing is sent', async () => {
    const from = serve.frames.length;
    await assert.rejects(promised(cam, 'continuousMove', { x: 1, y: 0, timeout: 3600000 }),
      (error) => /ter:TimeoutNotSupported/.test(error.xml));
    assert.deepEqual(serve.sent(from), []);
  });

  test('stores a preset by name, lists it, goes to it and forgets it', async () => {
    const from = serve.frames.length;
    const stored = await promised(cam, 'setPreset', { presetName: 'Gate' });
    const token = stored.result[0].setPresetResponse[0].presetToken[0];
    assert.equal(token, '1');
    const presets = async () => (await promised(cam, 'getPresets', {})).result;
    assert.deepEqual(await presets(), { Gate: 1 });
    await promised(cam, 'gotoPreset', { preset: token });
    await promised(cam, 'setPreset', { presetName: 'Yard', presetToken: '7' });
    await promised(cam, 'removePreset', { presetToken: token });
    assert.deepEqual(await presets(), { Yard: 7 });
    await serve.frameCount(from + 3);
    assert.deepEqual(serve.sent(from), [
      'A0 00 00 03 00 01 AF 0D (onvif)', // set preset 1
      'A0 00 00 07 00 01 AF 09 (onvif)', // go to preset 1
      'A0 00 00 03 00 07 AF 0B (onvif)', // set preset 7
    ]);
  });

  test('switches an auxiliary output and drives the iris by auxiliary commands', async () => {
    const from = serve.frames.length;
    for (const data of ['AUX1|On', 'AUX1|Off', 'Iris|Open', 'Iris|Stop'])
      await promised(cam, 'ptzSendAuxiliaryCommand', { data });
    await assert.rejects(promised(cam, 'ptzSendAuxiliaryCommand', { data: 'Wiper|On' }),
      (error) => /ter:AuxiliaryDataNotSupported/.test(error.xml));
    await serve.frameCount(from + 4);
    assert.deepEqual(serve.sent(from), [
      'A0 00 00 09 00 01 AF 07 (onvif)', // set aux 1
      'A0 00 00 0B 00 01 AF 05 (onvif)', // clear aux 1
      'A0 00 04 00 00 00 AF 0B (onvif)', // iris open
      `${STOP} (onvif)`,
    ]);
  });

  test('focuses through the imaging service, continuously, until stopped', async () => {
    const from = serve.frames.length;
    await promised(cam, 'imagingMove', { continuous: { speed: 0.5 } });
    await promised(cam, 'imagingMove', { continuous: { speed: -1 } });
    await promised(cam, 'imagingStop', {});
    await serve.frameCount(from + 3);
    assert.deepEqual(serve.sent(from), [
      'A0 00 02 00 00 00 AF 0D (onvif)', // focus near
      'A0 00 01 00 00 00 AF 0E (onvif)', // focus far
      `${STOP} (onvif)`,
    ]);
  });

  test('a wrong password is refused and nothing is sent', async () => {
    const from = serve.frames.length;
    const intruder = camera(serve, 'not-the-password');
    // It connects, but sees no profile: only what needs no user is answered.
    await promised(intruder, 'connect');
    assert.deepEqual(intruder.profiles, []);
    const refused = (error) => /ter:NotAuthorized/.test(error.xml);
    await assert.rejects(
      promised(intruder, 'continuousMove', { profileToken: 'Profile_1', x: 1, y: 0 }), refused);
    await assert.rejects(promised(intruder, 'getPresets', { profileToken: 'Profile_1' }), refused);
    assert.deepEqual(serve.sent(from), []);
  });

  test('without WS-Security it answers the 401 with HTTP Digest', async () => {
    const from = serve.frames.length;
    const digest = camera(serve, PASSWORD, { useWSSecurity: false });
    await promised(digest, 'connect');
    assert.equal(digest.profiles.length, 1);
    await promised(digest, 'continuousMove', { x: 0.5, y: 0, timeout: 10000 });
    await promised(digest, 'stop', {});
    await serve.frameCount(from + 2);
    assert.deepEqual(serve.sent(from), ['A0 00 00 02 2F 00 AF 22 (onvif)', `${STOP} (onvif)`]);
    const wrong = camera(serve, 'not-the-password', { useWSSecurity: false });
    await promised(wrong, 'connect');
    assert.deepEqual(wrong.profiles, []);
    await assert.rejects(promised(wrong, 'continuousMove', { profileToken: 'Profile_1', x: 1, y: 0 }),
      /Digest authentication failed 401/);
    assert.equal(serve.frames.length, from + 2);
  });

  // The token does not cover the body: whoever sees a query's token on
  // plain HTTP must not be able to send it at once with a move.
  test("a query's token sent with a move from another address is refused", async () => {
    const from = serve.frames.length;
    const header = cam._envelopeHeader();
    const ptz = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"';
    const status = await serve.post('/onvif/ptz_service', header +
      `<GetStatus ${ptz}><ProfileToken>Profile_1</ProfileToken></GetStatus>` + cam._envelopeFooter());
    assert.equal(status.status, 200, status.text);
    const replayed = await serve.postFrom('127.0.0.2', '/onvif/ptz_service', header +
      `<ContinuousMove ${ptz}><ProfileToken>Profile_1</ProfileToken>` +
      '<Velocity><PanTilt x="1" y="0" xmlns="http://www.onvif.org/ver10/schema"/></Velocity>' +
      '</ContinuousMove>' + cam._envelopeFooter());
    assert.equal(replayed.status, 400);
    assert.match(replayed.text, /ter:NotAuthorized/);
    assert.match(replayed.text, /a replayed token is refused/);
    // Frames leave in the order asked: had the move been taken, its frame
    // would come before the stop's.
    await promised(cam, 'stop', {});
    await serve.frameCount(from + 1);
    assert.deepEqual(serve.sent(from), [`${STOP} (onvif)`]);
  });

  test('a request sent again later with the same nonce is refused', async () => {
    const from = serve.frames.length;
    const body = cam._envelopeHeader() +
      '<ContinuousMove xmlns="http://www.onvif.org/ver20/ptz/wsdl"><ProfileToken>Profile_1</ProfileToken>' +
      '<Velocity><PanTilt x="0.5" y="0" xmlns="http://www.onvif.org/ver10/schema"/></Velocity></ContinuousMove>' +
      cam._envelopeFooter();
    const first = await serve.post('/onvif/ptz_service', body);
    assert.equal(first.status, 200, first.text);
    // Past the few milliseconds in which one client's burst may share a
    // token: this is a replay.
    await new Promise((resolve) => setTimeout(resolve, 100));
    const again = await serve.post('/onvif/ptz_service', body);
    assert.notEqual(again.status, 200);
    assert.match(again.text, /NotAuthorized/);
    await promised(cam, 'stop', {});
    await serve.frameCount(from + 2);
    assert.deepEqual(serve.sent(from), ['A0 00 00 02 2F 00 AF 22 (onvif)', `${STOP} (onvif)`]);
  });
});
