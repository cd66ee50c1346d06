// The npm package `onvif` adding each camera of a gateway as a device of
// its own (--onvif-ports), as systems that take one camera per device do:
// knowing only host, port, user and password it finds one profile and
// drives that camera, and only it; the calls such systems make while
// adding a device all answer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import onvif from 'onvif';

import { PASSWORD, Serve, USER, freePorts, promised } from './harness.mjs';

const hex = (byte) => byte.toString(16).toUpperCase().padStart(2, '0');

// The frame of a move right at 47 (x 0.5), or of the all-stop, for the
// dome at configured address `camera`.
function frame(camera, moving) {
  const bytes = [0xA0, camera - 1, 0x00, moving ? 0x02 : 0x00, moving ? 0x2F : 0x00, 0x00, 0xAF];
  bytes.push(bytes.slice(0, 7).reduce((a, b) => a ^ b, 0));
  return bytes.map(hex).join(' ');
}

describe('each camera its own device', () => {
  let serve;
  let ports;
  const cams = new Map();
  before(async () => {
    ports = await freePorts(3);
    serve = await Serve.start(['--no-discovery', '--address', '1-3',
      '--onvif-ports', ports.join(',')]);
    for (const [i, port] of ports.entries()) {
      const cam = new onvif.Cam({
        hostname: '127.0.0.1', port, username: USER, password: PASSWORD, autoconnect: false,
      });
      await promised(cam, 'connect');
      cams.set(i + 1, cam);
    }
  });
  after(async () => {
    assert.equal(await serve.stop(), 143);
  });

  test('each finds one profile, its camera\'s, under its own name', async () => {
    const serials = new Set();
    for (const [camera, cam] of cams) {
      assert.deepEqual(cam.profiles.map((p) => p.$.token), [`Profile_${camera}`]);
      assert.equal(cam.activeSource.profileToken, `Profile_${camera}`);
      const { result: hostname } = await promised(cam, 'getHostname');
      assert.equal(hostname.name, `ptzhost-camera-${camera}`);
      const { result: info } = await promised(cam, 'getDeviceInformation');
      serials.add(info.serialNumber);
    }
    assert.equal(serials.size, 3);
  });

  test('each drives its camera, and only it', async () => {
    for (const [camera, cam] of cams) {
      const from = serve.frames.length;
      await promised(cam, 'continuousMove', { x: 0.5, y: 0 });
      await promised(cam, 'stop', {});
      await assert.rejects(
        promised(cam, 'continuousMove', { profileToken: `Profile_${camera % 3 + 1}`, x: 1, y: 0 }),
        (error) => /ter:NoProfile/.test(error.xml));
      await serve.frameCount(from + 2);
      assert.deepEqual(serve.sent(from),
        [`${frame(camera, true)} (onvif)`, `${frame(camera, false)} (onvif)`], `camera ${camera}`);
    }
  });

  test('the gateway keeps every camera as a profile of one device', async () => {
    const gateway = new onvif.Cam({
      hostname: '127.0.0.1', port: serve.port, username: USER, password: PASSWORD, autoconnect: false,
    });
    await promised(gateway, 'connect');
    assert.deepEqual(gateway.profiles.map((p) => p.$.token), ['Profile_1', 'Profile_2', 'Profile_3']);
  });

  test('the calls made while adding a device answer', async () => {
    const cam = cams.get(2);
    const { result: interfaces } = await promised(cam, 'getNetworkInterfaces');
    const [lo] = [interfaces].flat();
    assert.equal(lo.info.name, 'lo');
    assert.equal(lo.info.hwAddress, '00:00:00:00:00:00');
    assert.equal(lo.IPv4.config.manual.address, '127.0.0.1');
    const { result: settings } = await promised(cam, 'getImagingSettings', {});
    assert.equal(settings.focus.autoFocusMode, 'MANUAL');
    const { result: options } = await promised(cam, 'getVideoSourceOptions', {});
    assert.equal(options.focus.autoFocusModes, 'MANUAL');
    const { result: moveOptions } = await promised(cam, 'imagingGetMoveOptions', {});
    assert.deepEqual(moveOptions.continuous.speed, { min: -1, max: 1 });
    const { result: status } = await promised(cam, 'imagingGetStatus', {});
    assert.deepEqual(status, {});
    const { result: sources } = await promised(cam, 'getVideoSourceConfigurations');
    assert.deepEqual(sources.map((c) => [c.token, c.sourceToken]), [['VideoSourceConfiguration_2', 'VideoSource_2']]);
    const { result: encoders } = await promised(cam, 'getVideoEncoderConfigurations');
    assert.deepEqual(encoders.map((c) => c.$.token), ['VideoEncoderConfiguration_2']);
    const { result: encoder } = await promised(cam, 'getVideoEncoderConfiguration',
      'VideoEncoderConfiguration_2');
    assert.equal(encoder.encoding, 'H264');
    const { result: encoderOptions } = await promised(cam, 'getVideoEncoderConfigurationOptions',
      { configurationToken: 'VideoEncoderConfiguration_2' });
    assert.deepEqual(encoderOptions.H264.resolutionsAvailable, { width: 720, height: 480 });
    const { result: nodes } = await promised(cam, 'getNodes');
    assert.deepEqual(Object.keys(nodes), ['PTZNode_2']);
    assert.equal(nodes.PTZNode_2.homeSupported, false);
    assert.equal(cam.uri.event, undefined, 'no event service is offered');
  });

  test('the event service and unsupported calls are SOAP faults', async () => {
    const cam = cams.get(1);
    const body = cam._envelopeHeader() +
      '<GetEventProperties xmlns="http://www.onvif.org/ver10/events/wsdl"/>' + cam._envelopeFooter();
    for (const base of [serve.base, `http://127.0.0.1:${ports[0]}`]) {
      const response = await fetch(`${base}/onvif/event_service`, {
        method: 'POST', headers: { 'Content-Type': 'application/soap+xml' }, body,
      });
      assert.equal(response.status, 500);
      assert.match(await response.text(), /ter:ActionNotSupported.*ter:NoSuchService/s);
    }
    await assert.rejects(promised(cam, 'setImagingSettings', { brightness: 50 }),
      (error) => /ter:ActionNotSupported/.test(error.xml) && /SetImagingSettings/.test(error.xml));
  });
});
