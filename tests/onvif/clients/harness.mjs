// ptzhost serve --onvif on loopback with the virtual dome, as the client
// tests run it: started on a free port with a scratch state file and a
// user, its frame lines read as they leave for the line.
import { spawn } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';

export const PTZHOST = process.env.PTZHOST;
if (!PTZHOST) throw new Error('set PTZHOST to the ptzhost program');

export const USER = 'operator';
export const PASSWORD = 'gate:7-Secret';

// "A0 00 00 02 2F 00 AF 22  pan right 47  (onvif)": the bytes, their meaning
// and who asked, when that was not the page.
const FRAME = /^((?:[0-9A-F]{2} ){7}[0-9A-F]{2})  (.*?)(?:  \((.*)\))?$/;

export class Serve {
  // Starts it; `args` come after `serve`. Resolves once it listens.
  static async start(args = [], { withUser = true, command = PTZHOST } = {}) {
    const serve = new Serve();
    serve.folder = mkdtempSync(join(tmpdir(), 'onvif-clients-'));
    const user = [];
    if (withUser) {
      const file = join(serve.folder, 'password');
      writeFileSync(file, PASSWORD + '\n');
      chmodSync(file, 0o600);
      user.push('--onvif-user', USER, '--onvif-password-file', file);
    }
    serve.process = spawn(command, [
      // At the debug level every frame is a line of its output, read below.
      'serve', '--listen', '127.0.0.1:0', '--log-level', 'debug', '--onvif', ...user,
      '--state', join(serve.folder, 'onvif.state'), ...args,
    ], {
      stdio: ['ignore', 'pipe', 'pipe'],
      // What serve keeps for itself (a TLS key) stays in the scratch folder.
      env: { ...process.env, XDG_STATE_HOME: serve.folder },
    });
    serve.frames = [];
    serve.stderr = '';
    serve.process.stderr.on('data', (chunk) => { serve.stderr += chunk; });
    serve.exited = new Promise((resolve) => serve.process.on('exit', resolve));
    await new Promise((resolve, reject) => {
      const lines = createInterface({ input: serve.process.stdout });
      lines.on('line', (line) => {
        const url = /^console at (https?:\/\/[^/]+)\//.exec(line);
        if (url) {
          serve.base = url[1];
          serve.port = Number(new URL(serve.base).port);
          resolve();
        }
        const frame = FRAME.exec(line);
        if (frame)
          serve.frames.push({
            hex: frame[1], meaning: frame[2], source: frame[3] ?? 'page', at: Date.now(),
            atPrecise: performance.timeOrigin + performance.now(),
          });
        serve.waiters = (serve.waiters ?? []).filter((waiter) => !waiter());
      });
      serve.exited.then((code) => reject(new Error(`serve exited ${code}: ${serve.stderr}`)));
    });
    return serve;
  }

  // The frames from index `from` on, as "HEX (source)".
  sent(from = 0) {
    return this.frames.slice(from).map((f) => `${f.hex} (${f.source})`);
  }

  // Resolves when `count` frames have been sent, or rejects after a
  // generous wait that only shows that they never came.
  async frameCount(count, ms = 5000) {
    if (this.frames.length >= count) return;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`${this.frames.length} frames, not ${count}; the last: ` +
          this.sent(Math.max(0, this.frames.length - 8)).join(', '))), ms);
      this.waiters = this.waiters ?? [];
      this.waiters.push(() => {
        if (this.frames.length < count) return false;
        clearTimeout(timer);
        resolve();
        return true;
      });
    });
  }

  // A raw SOAP request to a service path; resolves with status and text.
  async post(path, body, headers = {}) {
    const response = await fetch(this.base + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/soap+xml; charset=utf-8', ...headers },
      body,
    });
    return { status: response.status, text: await response.text() };
  }

  // The same from another loopback address (127.0.0.2, say): another
  // client as far as the server can tell.
  postFrom(localAddress, path, body) {
    return new Promise((resolve, reject) => {
      const request = httpRequest(this.base + path, {
        method: 'POST', localAddress,
        headers: { 'Content-Type': 'application/soap+xml; charset=utf-8' },
      }, (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => { text += chunk; });
        response.on('end', () => resolve({ status: response.statusCode, text }));
      });
      request.on('error', reject);
      request.end(body);
    });
  }

  // Stops it as a terminal would (SIGTERM); resolves with its exit code.
  async stop() {
    this.process.kill('SIGTERM');
    const code = await this.exited;
    rmSync(this.folder, { recursive: true, force: true });
    return code;
  }
}

// The virtual dome on a pseudo-terminal, for `--device dome.path`: the
// frames it decodes itself, as they reach the far end of the line.
export class Dome {
  static async start() {
    const dome = new Dome();
    const program = process.env.PTZDOME || join(dirname(dirname(PTZHOST)), 'ptzdome', 'ptzdome');
    dome.process = spawn(program, ['--pty'], { stdio: ['ignore', 'pipe', 'inherit'] });
    dome.frames = [];
    dome.waiters = [];
    dome.exited = new Promise((resolve) => dome.process.on('exit', resolve));
    dome.path = await new Promise((resolve, reject) => {
      createInterface({ input: dome.process.stdout }).on('line', (line) => {
        if (line.startsWith('/dev/')) resolve(line);
        const frame = FRAME.exec(line.split('  |')[0]);
        if (frame) dome.frames.push(frame[1]);
        dome.waiters = dome.waiters.filter((waiter) => !waiter());
      });
      dome.exited.then((code) => reject(new Error(`ptzdome exited ${code}`)));
    });
    return dome;
  }

  // Resolves with the frames from index `from` on, once one of them is
  // `last`; rejects after a generous wait that only shows it never came.
  async through(from, last, ms = 5000) {
    const since = () => this.frames.slice(from);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(
        `no ${last} at the dome; it read ${since().join(', ')}`)), ms);
      const check = () => {
        if (!since().includes(last)) return false;
        clearTimeout(timer);
        resolve();
        return true;
      };
      if (!check()) this.waiters.push(check);
    });
    return since();
  }

  async stop() {
    this.process.kill('SIGTERM');
    return this.exited;
  }
}

// `count` TCP ports free on loopback just now, for the cameras' own
// devices (--onvif-ports).
export async function freePorts(count) {
  const servers = [];
  for (let i = 0; i < count; ++i) {
    const server = createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    servers.push(server);
  }
  const ports = servers.map((server) => server.address().port);
  await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
  return ports;
}

// An ONVIF client callback API as a promise.
export function promised(object, method, ...args) {
  return new Promise((resolve, reject) => {
    object[method](...args, (error, result, ...rest) => {
      if (!error) return resolve({ result, rest });
      // The fault as it came, for its codes: the methods put it in
      // different places among their callbacks' arguments.
      error.xml = rest.find((part) => typeof part === 'string' && part.includes('Envelope')) ?? '';
      return reject(error);
    });
  });
}
