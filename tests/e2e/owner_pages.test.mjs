// The owner's pages as a phone shows them: the results share the survey's
// address under --public-url (a box, a Copy button, a QR code that zbarimg
// reads back), and no owner page is wider than 390 px or 1,280 px, hides a
// column sideways or fails axe-core. Run by CTest as
//   node --test owner_pages.test.mjs
// with POLLWICK and CHROMIUM set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from './browser.mjs';
import { accessibilityViolations } from './respondents.mjs';

const pollwick = process.env.POLLWICK;
const shared = 'https://survey.example.test/s/My%20Product%20Survey.htm';
// Long names, addresses and words: what widens a table.
const people = [
  { UserName: 'Ann', UserEmail: 'ann@example.org', 1: 'Kettle', 2: ' a)', 4: 'Boils fast' },
  { UserName: 'Bartholomew Fitzgerald-Montgomery',
    UserEmail: 'bartholomew.fitzgerald-montgomery@subsidiary.example-company.org',
    1: 'Toaster', 2: ' b)', 4: 'y'.repeat(300) },
];

test('the owner shares the survey and reads every page on a phone', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-owner-pages-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site]);
  const serve = await startServe(pollwick, [site, '--listen', '127.0.0.1:0', '--database',
                                            join(folder, 'responses.sqlite'),
                                            '--public-url', 'https://survey.example.test/s/']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  for (const person of people) {
    const posted = await fetch(`${serve.base}My%20Product%20Survey.htm`,
                               { method: 'POST', body: new URLSearchParams(person) });
    assert.equal(posted.status, 200);
  }
  const results = `${serve.base}results/My%20Product%20Survey.htm`;
  const list = `${serve.base}results/My%20Product%20Survey/responses`;
  const owner = await (await browser.newContext(
    { permissions: ['clipboard-read', 'clipboard-write'] })).newPage();
  await owner.goto(`${serve.base}results?token=${serve.token}`);
  await owner.goto(results);
  assert.equal(await owner.getByLabel('The address respondents open').inputValue(), shared);
  await owner.click('button:text("Copy")');
  await owner.waitForSelector('#copy-told:text("Copied.")');
  assert.equal(await owner.evaluate(() => navigator.clipboard.readText()), shared);
  const picture = join(folder, 'qr.png');
  await owner.getByRole('img', { name: `QR code of ${shared}` }).screenshot({ path: picture });
  assert.equal(execFileSync('zbarimg', ['--raw', '-q', picture]).toString().trim(), shared);

  // Without scripts the address is there to select, with no dead button.
  const plain = await (await browser.newContext({ javaScriptEnabled: false })).newPage();
  await plain.goto(`${serve.base}results?token=${serve.token}`);
  await plain.goto(results);
  assert.equal(await plain.getByLabel('The address respondents open').inputValue(), shared);
  assert.equal(await plain.isVisible('button:text("Copy")'), false);
  assert.equal(await plain.$$eval('script:not([src]), [onclick]', (all) => all.length), 0);

  await owner.goto(list);
  const one = new URL(await owner.getAttribute('a.open', 'href'), serve.base).href;
  const pages = { index: `${serve.base}results`, results, filtered: `${results}?where=2:a)&by=2`,
                  list, one, deletion: `${one}/delete` };
  for (const width of [390, 1280]) {
    await owner.setViewportSize({ width, height: 844 });
    for (const [name, address] of Object.entries(pages)) {
      await owner.goto(address);
      const sizes = await owner.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        // Only a cross-tab may scroll inside itself.
        hidden: [...document.querySelectorAll('table:not(.crosstab)')]
          .filter((table) => table.scrollWidth > table.clientWidth).map((table) => table.className),
        // Each hint read out with its control is there.
        unhinted: [...document.querySelectorAll('[aria-describedby]')]
          .filter((control) => !document.getElementById(control.getAttribute('aria-describedby')))
          .map((control) => control.name),
        // On a phone each cell of a list gets a line of its own.
        narrowest: Math.min(...[...document.querySelectorAll('table.stack td')]
          .filter((cell) => cell.offsetParent !== null)
          .map((cell) => cell.getBoundingClientRect().width)),
      }));
      assert.ok(sizes.page <= width, `${name} at ${width} px is ${sizes.page} px wide`);
      assert.deepEqual(sizes.hidden, [], `${name} at ${width} px hides columns`);
      assert.deepEqual(sizes.unhinted, [], `${name}: hints that are not there`);
      if (width === 390) assert.ok(sizes.narrowest >= 300, `${name}: a cell ${sizes.narrowest} px`);
      assert.deepEqual(await accessibilityViolations(owner), [], `${name} at ${width} px`);
    }
  }
});
