// One response opened from the list in headless Chromium and deleted
// through its confirmation page; the counts, the list and the downloads
// then leave it out. Another site's form posting to the same address
// changes nothing. Run by CTest as  node --test responses.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;

const people = [
  { name: 'Ann', radio: ' a)', comments: 'first' },
  { name: 'Bob', radio: ' b)', comments: 'delete me' },
  { name: 'Cy', radio: ' a)', comments: 'x'.repeat(65000) },
];

test('one response deleted through its confirmation page is gone everywhere', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-responses-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1767225600' },
  });
  const serve = await startServe(pollwick, [
    site, '--listen', '127.0.0.1:0', '--database', join(folder, 'responses.sqlite'),
    '--time-zone', 'UTC']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  const page = await (await browser.newContext()).newPage();
  for (const person of people) {
    await page.goto(`${serve.base}My%20Product%20Survey.htm`);
    await page.fill('input[name="UserName"]', person.name);
    await page.check(`input[type="radio"][name="2"][value="${person.radio}"]`);
    await page.fill('textarea[name="4"]', person.comments);
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
  }

  await page.goto(`${serve.base}results?token=${serve.token}`);
  const results = `${serve.base}results/My%20Product%20Survey.htm`;
  const list = `${serve.base}results/My%20Product%20Survey/responses`;
  await page.goto(results);
  assert.equal(await page.textContent('.summary .responses'), '3');
  await Promise.all([page.waitForNavigation(), page.click('a:text("each response")')]);
  assert.equal(page.url(), list);
  const names = () => page.$$eval('table.responses td.name',
                                  (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(await names(), ['Cy', 'Bob', 'Ann']);
  await page.click('tr:has(td.name:text-is("Bob")) a.open');
  assert.match(page.url(), /\/responses\/[0-9a-f]{32}$/);
  const bob = page.url();
  assert.equal(await page.textContent('td.name'), 'Bob');
  assert.deepEqual(await page.$$eval('ul.answer li', (items) => items.map((i) => i.textContent)),
                   ['b) No', 'delete me']);
  assert.equal(await page.textContent('td.browser'), await page.evaluate(() => navigator.userAgent));

  // Another site's form with the very token our page holds. Served from
  // our host on another port, it is the same site to the browser, which
  // so sends the results cookie along: only the Origin tells it apart.
  await Promise.all([page.waitForNavigation(), page.click('button.delete')]);
  const formToken = await page.getAttribute('input[name="form_token"]', 'value');
  const elsewhere = 'http://127.0.0.1:9/';
  await page.route(`${elsewhere}**`, (route) => route.fulfill({
    contentType: 'text/html',
    body: `<form method="post" action="${bob}/delete">` +
          `<input type="hidden" name="form_token" value="${formToken}">` +
          '<button>Win a prize</button></form>',
  }));
  await page.goto(elsewhere);
  const [refused] = await Promise.all([page.waitForNavigation(), page.click('button')]);
  assert.equal(refused.status(), 403);
  await page.goto(list);
  assert.deepEqual(await names(), ['Cy', 'Bob', 'Ann']);

  // Our own confirmation page.
  await page.goto(bob);
  await Promise.all([page.waitForNavigation(), page.click('button.delete')]);
  assert.match(await page.textContent('h1'), /Delete this response\?/);
  await Promise.all([page.waitForNavigation(), page.click('button.confirm')]);
  assert.equal(page.url(), `${list}?deleted=1`);
  assert.equal(await page.textContent('p.deleted'), '1 response deleted.');
  assert.deepEqual(await names(), ['Cy', 'Ann']);
  assert.equal((await page.goto(bob)).status(), 404);

  await page.goto(results);
  assert.equal(await page.textContent('.summary .responses'), '2');
  const json = await (await page.request.get(
    `${serve.base}results/My%20Product%20Survey.json`)).json();
  assert.equal(json.responses, 2);
  const listed = await (await page.request.get(`${list}.json`)).json();
  assert.deepEqual(listed.map((r) => r.name), ['Cy', 'Ann']);
  const csv = await (await page.request.get(
    `${serve.base}results/My%20Product%20Survey.csv`)).text();
  assert.doesNotMatch(csv, /Bob|delete me/);
  assert.match(csv, /Ann/);
  // A 65,000-letter answer wraps on a phone, in the list and on its page.
  await page.setViewportSize({ width: 390, height: 800 });
  for (const address of [list, `${list}/${listed[0].id}`]) {
    await page.goto(address);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollWidth,
                                                window.innerWidth]), [390, 390], address);
  }
  assert.match(serve.errors(), /Z deleted 1 response of My Product Survey\.htm\n/);
  assert.doesNotMatch(serve.errors(), /delete me/);
});
