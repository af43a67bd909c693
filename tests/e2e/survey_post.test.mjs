// The sample survey in a real browser: fill it in, press FINISHED, and read
// the form post on a loopback server. Run by CTest as
//   node --test survey_post.test.mjs  with POLLWICK=<the program>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from './browser.mjs';

const pollwick = process.env.POLLWICK;

// Serves the output folder and keeps every request, with the body of a POST.
function serve(folder) {
  const requests = [];
  let resolvePost;
  const posted = new Promise((resolve) => { resolvePost = resolve; });
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      requests.push(`${request.method} ${path}`);
      if (request.method === 'POST') {
        resolvePost(Buffer.concat(chunks).toString('latin1'));
        response.end('thank you');
        return;
      }
      try {
        const body = readFileSync(join(folder, path));
        const type = path.endsWith('.gif') ? 'image/gif' : 'text/html';
        response.writeHead(200, { 'Content-Type': type });
        response.end(body);
      } catch {
        response.writeHead(404).end();
      }
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, requests, posted, port: server.address().port }));
  });
}

// The names and values of a url-encoded body, in order. The page declares
// ISO 8859-1, so the browser encodes in that; bytes are read back as such.
function fields(body) {
  const decode = (text) => unescape(text.replace(/\+/g, ' '));
  return body.split('&').map((pair) => pair.split('=').map(decode));
}

test('the sample survey posts exactly the fields the page defines', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-browser-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  execFileSync(pollwick, ['generate', '--sample', '--output', folder], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1767225600' },
  });

  const { server, requests, posted, port } = await serve(folder);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    server.closeAllConnections();
    server.close();
  });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/My%20Product%20Survey.htm`);

  await page.fill('input[name="UserName"]', 'Zoë Tester');
  await page.fill('input[name="UserEmail"]', 'zoe@pollwick.example');
  await page.fill('input[name="1"]', 'The kettle');
  await page.check('input[type="radio"][name="2"][value=" b)"]');
  await page.check('input[name="3) a)"]');
  await page.check('input[name="3) b)"]');
  await page.fill('textarea[name="4"]', 'Boils fast.\nLoud.');
  await page.click('input[type="submit"]');

  const body = await Promise.race([
    posted,
    new Promise((_, reject) =>
      setTimeout(() => reject(new Error('no post')), 15000).unref()),
  ]);
  assert.deepEqual(fields(body), [
    ['UserName', 'Zoë Tester'],
    ['UserEmail', 'zoe@pollwick.example'],
    ['1', 'The kettle'],
    ['2', ' b)'],
    ['3) a)', 'on'],
    ['3) b)', 'on'],
    ['4', 'Boils fast.\r\nLoud.'],
    ['00:00:00|01-01-2026', 'FINISHED'],
  ]);
  assert.ok(requests.includes('GET /background.gif'), requests.join(', '));
  assert.ok(requests.includes('POST /My Product Survey.htm'), requests.join(', '));
});
