// `pollwick serve` in a real browser: the sample survey answered five
// times in headless Chromium, then its results page and its CSV read back.
// Run by CTest as  node --test serve_results.test.mjs  with POLLWICK set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, parseCsv, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;

const answers = [
  { name: 'Zoë € 日本', email: 'zoe@example.org', product: 'The kettle',
    radio: ' a)', boxes: ['3) a)'], comments: 'Boils fast.\nLoud.' },
  { name: 'Ann', email: 'ann@example.org', product: 'Toaster, "deluxe"',
    radio: ' b)', boxes: ['3) a)', '3) b)'], comments: '=SUM(A1)' },
  { name: 'Bob', email: '', product: 'Zoë € 日本', radio: ' a)', boxes: [],
    comments: '' },
  { name: '', email: '', product: '', radio: ' c)', boxes: ['3) c)'],
    comments: '' },
  { name: 'Eve <b>', email: 'eve@example.org', product: 'Kettle',
    radio: ' a)', boxes: ['3) a)'], comments: 'x' },
];

test('answers posted in Chromium show in the results and the CSV as typed', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-serve-browser-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1767225600' },
  });

  const serve = await startServe(pollwick, [
    site, '--listen', '127.0.0.1:0', '--database', join(folder, 'responses.sqlite')]);
  const base = serve.lines[0].replace('listening on ', '');
  const token = serve.lines[1].replace(/.*token=/, '');
  assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();

  for (const answer of answers) {
    await page.goto(`${base}My%20Product%20Survey.htm`);
    await page.fill('input[name="UserName"]', answer.name);
    await page.fill('input[name="UserEmail"]', answer.email);
    await page.fill('input[name="1"]', answer.product);
    await page.check(`input[type="radio"][name="2"][value="${answer.radio}"]`);
    for (const box of answer.boxes) await page.check(`input[name="${box}"]`);
    await page.fill('textarea[name="4"]', answer.comments);
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    assert.match(await page.textContent('body'), /Thank you/);
  }

  // The token once in the address; a cookie from then on.
  await page.goto(`${base}results?token=${token}`);
  assert.equal(page.url(), `${base}results`);
  await page.click('a[href="/results/My%20Product%20Survey.htm"]');
  assert.equal(await page.textContent('.responses'), '5');
  const tallies = await page.$$eval('li.answer', (bars) => bars.map((bar) =>
    `${bar.dataset.field}=${bar.dataset.value} ${bar.querySelector('.label').textContent}: ` +
    bar.querySelector('.count').textContent));
  // Shares of those who answered: Bob ticked no box.
  assert.deepEqual(tallies, [
    '2=a) a) Yes: 3 (60%)',
    '2=b) b) No: 1 (20%)',
    '2=c) c) Maybe: 1 (20%)',
    '3) a)=on a) Good: 3 (75%)',
    '3) b)=on b) Average: 1 (25%)',
    '3) c)=on c) Poor: 1 (25%)',
  ]);
  const products = await page.$$eval('ul.texts[data-field="1"] .text', (items) =>
    items.map((item) => item.textContent));
  assert.deepEqual(products, ['Kettle', 'Zoë € 日本', 'Toaster, "deluxe"', 'The kettle']);

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click('a:text("CSV")'),
  ]);
  const bytes = readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xEF, 0xBB, 0xBF]);
  const rows = parseCsv(bytes.subarray(3).toString('utf8'));
  const q3 = '3) How would you rate the quality of the product? \u2014 ';
  assert.deepEqual(rows[0], ['Received', 'Name', 'E-mail',
                             '1) What product did you test?',
                             '2) Would you use this product again?',
                             q3 + 'a) Good', q3 + 'b) Average', q3 + 'c) Poor',
                             '4) Are there any additional comments that you ' +
                             'would like to make about the product?']);
  assert.equal(rows.length, 6);
  const expected = [
    ['Zoë € 日本', 'zoe@example.org', 'The kettle', 'a) Yes', '1', '0', '0', 'Boils fast.\r\nLoud.'],
    ['Ann', 'ann@example.org', 'Toaster, "deluxe"', 'b) No', '1', '1', '0', "'=SUM(A1)"],
    ['Bob', '', 'Zoë € 日本', 'a) Yes', '0', '0', '0', ''],
    ['', '', '', 'c) Maybe', '0', '0', '1', ''],
    ['Eve <b>', 'eve@example.org', 'Kettle', 'a) Yes', '1', '0', '0', 'x'],
  ];
  rows.slice(1).forEach((row, i) => {
    assert.match(row[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual(row.slice(1), expected[i], `row ${i + 1}`);
  });
});
