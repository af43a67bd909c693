// `pollwick serve` over its own HTTPS: headless Chromium opens the sample
// survey, fills it in and submits it, with a certificate that openssl made
// for the test (so the browser is told to accept it), and the answer is in
// the results. Run by CTest as  node --test serve_https.test.mjs  with
// POLLWICK set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;

test('Chromium submits the sample survey over HTTPS', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-https-browser-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site]);
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt',
                           'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
                           '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
                           '-keyout', key, '-out', cert], { stdio: 'ignore' });

  const serve = await startServe(pollwick, [site, '--listen', '127.0.0.1:0',
                                  '--database', join(folder, 'responses.sqlite'),
                                  '--tls-cert', cert, '--tls-key', key]);
  const base = serve.lines[0].replace('listening on ', '');
  const token = serve.lines[1].replace(/.*token=/, '');
  assert.match(base, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.goto(`${base}My%20Product%20Survey.htm`);
  await page.fill('input[name="UserName"]', 'Zoë over TLS');
  await page.check('input[type="radio"][name="2"][value=" a)"]');
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
  assert.match(await page.textContent('body'), /Thank you/);
  assert.ok(page.url().startsWith('https://'), page.url());

  const results = await context.request.get(`${base}results/My%20Product%20Survey.json`,
                                            { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(results.status(), 200);
  assert.equal((await results.json()).responses, 1);
  assert.match(serve.errors(), / 127\.0\.0\.1 POST \/My%20Product%20Survey\.htm 200\n/);
});
