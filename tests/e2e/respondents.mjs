// What the respondents' browser tests share: a folder of generated pages
// served by `pollwick serve`, the token's requests, and axe-core.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, parseCsv, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;
const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

export const sample = 'My%20Product%20Survey.htm';

// Twelve questions of every kind, as a longer survey has them.
const twelve = Array.from({ length: 12 }, (_, i) => {
  const n = i + 1;
  switch (n % 4) {
    case 0: return `[${n}] Question ${n}, in your own words?\n[l]`;
    case 1: return `[${n}] Question ${n}: which one?\n[r] a) First\n[r] b) Second\n[r] c) Third`;
    case 2: return `[${n}] Question ${n}: which ones?\n[c] a) Red\n[c] b) Green\n[c] c) Blue`;
    default: return `[${n}] Question ${n}, in a word?\n[s]`;
  }
}).join('\n');

// A folder with the sample page under `names` (each its own survey, for
// settings of its own) and a twelve-question page, served; closed with
// the test.
export async function startSurveys(t, names = []) {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-respondents-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  mkdirSync(site);
  const env = { ...process.env, SOURCE_DATE_EPOCH: '1767225600' };
  execFileSync(pollwick, ['generate', '--sample', '--output', site + '/'], { env });
  for (const name of names) {
    copyFileSync(join(site, 'My Product Survey.htm'), join(site, `${name}.htm`));
  }
  writeFileSync(join(folder, 'twelve.txt'), twelve);
  execFileSync(pollwick, ['generate', '--sample', '--title', 'Twelve questions',
                          '--questions', join(folder, 'twelve.txt'),
                          '--output', site + '/'], { env });
  const serve = await startServe(pollwick, [
    site, '--listen', '127.0.0.1:0', '--database', join(folder, 'responses.sqlite'),
    '--max-posts-per-minute', '0']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  return { serve, browser, base: serve.base, token: serve.token };
}

function bearer(token) {
  return { Authorization: `Bearer ${token}` };
}

// The page's settings changed as the owner changes them.
export async function setSettings(server, page, settings) {
  const reply = await fetch(`${server.base}results/${page}/settings`, {
    method: 'PUT',
    headers: { ...bearer(server.token), 'Content-Type': 'application/json' },
    body: JSON.stringify(settings),
  });
  assert.equal(reply.status, 200, await reply.text());
}

// How many responses the results count for the page.
export async function responseCount(server, page) {
  const reply = await fetch(`${server.base}results/${page.replace(/\.htm$/, '')}.json`,
                            { headers: bearer(server.token) });
  if (reply.status === 404) return 0;
  assert.equal(reply.status, 200);
  return (await reply.json()).responses;
}

// The answers each response holds now, as the CSV's rows have them
// (`?values=codes`, without the times).
export async function storedAnswers(server, page) {
  const reply = await fetch(
    `${server.base}results/${page.replace(/\.htm$/, '')}.csv?values=codes`,
    { headers: bearer(server.token) });
  assert.equal(reply.status, 200);
  const rows = parseCsv((await reply.text()).replace(/^\uFEFF/, ''));
  // Without the time and the response's id.
  return rows.slice(1).map((row) => row.slice(2).join(','));
}

// axe-core's violations of WCAG 2.2 A and AA on the page as it stands.
export async function accessibilityViolations(page) {
  await page.addScriptTag({ path: axePath });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa',
                                       'wcag22a', 'wcag22aa'] },
    });
    return result.violations.map((violation) =>
      `${violation.id} (${violation.impact}): ` +
      violation.nodes.map((node) => node.target.join(' ')).join(', '));
  });
  return found;
}

// The sample's answers filled in and FINISHED pressed; resolves with the
// reply's status.
export async function answerSample(page, { name = '', product = 'Kettle', radio = ' a)',
                                           boxes = ['3) a)'], comments = '' } = {}) {
  await page.fill('input[name="UserName"]', name);
  await page.fill('input[name="1"]', product);
  if (radio) await page.check(`input[type="radio"][name="2"][value="${radio}"]`);
  for (const box of ['3) a)', '3) b)', '3) c)']) {
    await page.setChecked(`input[name="${box}"]`, boxes.includes(box));
  }
  await page.fill('textarea[name="4"]', comments);
  return finish(page);
}

export async function finish(page) {
  const [reply] = await Promise.all([
    page.waitForNavigation(),
    page.click('input[type="submit"]'),
  ]);
  return reply.status();
}

