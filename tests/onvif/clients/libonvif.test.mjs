// Debian's libonvif, a client written elsewhere, through a small C harness
// (libonvif_harness.c), against ptzhost serve --onvif. libonvif never
// sends a Timeout, so its moves run for DefaultPTZTimeout.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { PASSWORD, Serve, USER, freePorts } from './harness.mjs';

const HARNESS = process.env.LIBONVIF_HARNESS;
const STOP = 'A0 00 00 00 00 00 AF 0F';

// The harness as a session: one command a line, one answer a line.
class Harness {
  constructor(url) {
    this.process = spawn(HARNESS, [url, USER, PASSWORD], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.answers = createInterface({ input: this.process.stdout })[Symbol.asyncIterator]();
  }
  async send(command) {
    this.process.stdin.write(command + '\n');
    const { value } = await this.answers.next();
    return value;
  }
  async quit() {
    this.process.stdin.end('quit\n');
    await new Promise((resolve) => this.process.on('exit', resolve));
  }
}

describe('libonvif', { skip: HARNESS ? false : 'LIBONVIF_HARNESS is not set (libonvif-dev missing)' }, () => {
  let serve;
  let client;
  before(async () => {
    serve = await Serve.start(['--no-discovery', '--onvif-timeout', '1']);
    client = new Harness(`${serve.base}/onvif/device_service`);
  });
  after(async () => {
    await client.quit();
    assert.equal(await serve.stop(), 143);
  });

  test('connects: the clock, the services, the device and its profile', async () => {
    assert.equal(await client.send('connect'), 'ok');
    assert.deepEqual(serve.sent(), []);
  });

  test('a move without a Timeout is ended by DefaultPTZTimeout', async () => {
    const from = serve.frames.length;
    assert.equal(await client.send('move 0.5 0 0'), 'ok');
    await serve.frameCount(from + 2);
    assert.deepEqual(serve.sent(from), ['A0 00 00 02 2F 00 AF 22 (onvif)', `${STOP} (onvif timeout)`]);
    const [move, stop] = serve.frames.slice(from);
    assert.ok(stop.at - move.at >= 800, `stopped after ${stop.at - move.at} ms`);
  });

  // libonvif gives the requests of one millisecond the same token, a move
  // right after a query included: each of them must still move the camera.
  test('a query and a move back to back, again and again, each move on the line', async () => {
    const from = serve.frames.length;
    assert.equal(await client.send('nudge 0.5 0 0'), 'ok');
    await serve.frameCount(from + 21);
    const right = 'A0 00 00 02 2F 00 AF 22 (onvif)';
    const left = 'A0 00 00 04 2F 00 AF 24 (onvif)';
    assert.deepEqual(serve.sent(from),
      [...Array.from({ length: 20 }, (_, i) => (i % 2 ? left : right)), `${STOP} (onvif)`]);
  });

  test('stores a preset by its token alone and goes to it', async () => {
    const from = serve.frames.length;
    assert.equal(await client.send('set 5'), 'ok');
    assert.equal(await client.send('goto 5'), 'ok');
    await serve.frameCount(from + 2);
    assert.deepEqual(serve.sent(from), ['A0 00 00 03 00 05 AF 09 (onvif)', 'A0 00 00 07 00 05 AF 0D (onvif)']);
  });

  test('stops zoom, then pan and tilt', async () => {
    const from = serve.frames.length;
    assert.equal(await client.send('move 0 0 0.5'), 'ok');
    assert.equal(await client.send('stop zoom'), 'ok');
    assert.equal(await client.send('move -0.5 -0.5 0'), 'ok');
    assert.equal(await client.send('stop pantilt'), 'ok');
    await serve.frameCount(from + 4);
    assert.deepEqual(serve.sent(from), [
      'A0 00 00 20 00 00 AF 2F (onvif)', // zoom tele
      `${STOP} (onvif)`,
      'A0 00 00 14 2F 2B AF 1F (onvif)', // pan left 47, tilt down 43
      `${STOP} (onvif)`,
    ]);
  });
});

// A camera with a port of its own is a device libonvif adds by its address
// alone: its one profile drives that camera and no other.
describe('libonvif on a camera\'s own device', { skip: HARNESS ? false : 'LIBONVIF_HARNESS is not set (libonvif-dev missing)' }, () => {
  let serve;
  let client;
  before(async () => {
    const ports = await freePorts(2);
    serve = await Serve.start(['--no-discovery', '--onvif-timeout', '1', '--address', '1-2',
      '--onvif-ports', ports.join(',')]);
    client = new Harness(`http://127.0.0.1:${ports[1]}/onvif/device_service`);
  });
  after(async () => {
    await client.quit();
    assert.equal(await serve.stop(), 143);
  });

  test('connects and moves camera 2 alone', async () => {
    assert.equal(await client.send('connect'), 'ok');
    assert.equal(await client.send('move 0.5 0 0'), 'ok');
    assert.equal(await client.send('stop pantilt'), 'ok');
    await serve.frameCount(2);
    assert.deepEqual(serve.sent(), ['A0 01 00 02 2F 00 AF 23 (onvif)', 'A0 01 00 00 00 00 AF 0E (onvif)']);
  });

  test('answers the calls made while adding it, under its own name', async () => {
    const asked = {
      hostname: 'ok ptzhost-camera-2',
      network: 'ok lo 127.0.0.1/8', // the interface served on
      video: 'ok 720x480',
      'video options': 'ok 720 x 480',
      imaging: 'ok',
      'imaging options': 'ok',
    };
    for (const [query, answer] of Object.entries(asked))
      assert.equal(await client.send(query), answer, query);
  });
});
