// The owner's pages as a phone shows them: the results page shares the
// survey's address (a box, a Copy button and a QR code that zbarimg reads
// back as the address), and no owner page is wider than a 390 px screen or
// hides a column sideways; at 1,280 px neither. Without JavaScript the
// address is still there to select. Run by CTest as
//   node --test owner_pages.test.mjs
// with POLLWICK and CHROMIUM set; with SCREENSHOTS set to a folder it
// leaves each page at both widths there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;

// Long names, addresses and words: what widens a table.
const people = [
  { UserName: 'Ann', UserEmail: 'ann@example.org', 1: 'Kettle', 2: ' a)', 4: 'Boils fast' },
  { UserName: 'Bartholomew Fitzgerald-Montgomery', UserEmail: 'bartholomew.fitzgerald-montgomery@subsidiary.example-company.org',
    1: 'Toaster', 2: ' b)', 4: 'y'.repeat(300) },
  { UserName: 'Cy', UserEmail: '', 1: '', 2: ' a)', 4: 'fine' },
];

test('the owner shares the survey and reads every page on a phone', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-owner-pages-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1767225600' },
  });
  const serve = await startServe(pollwick, [site, '--listen', '127.0.0.1:0', '--database',
                                            join(folder, 'responses.sqlite')]);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });
  const survey = `${serve.base}My%20Product%20Survey.htm`;
  for (const person of people) {
    const posted = await fetch(survey, { method: 'POST', body: new URLSearchParams(person) });
    assert.equal(posted.status, 200);
  }

  const context = await browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] });
  const owner = await context.newPage();
  await owner.goto(`${serve.base}results?token=${serve.token}`);
  const results = `${serve.base}results/My%20Product%20Survey.htm`;
  await owner.goto(results);

  // The address, copied by its button, and its QR code read by a camera's
  // decoder.
  const box = owner.getByLabel('The address respondents open');
  assert.equal(await box.inputValue(), survey);
  await owner.click('button:text("Copy")');
  await owner.waitForSelector('#copy-told:text("Copied.")');
  assert.equal(await owner.evaluate(() => navigator.clipboard.readText()), survey);
  const code = owner.getByRole('img', { name: `QR code of ${survey}` });
  const picture = join(folder, 'qr.png');
  await code.screenshot({ path: picture });
  assert.equal(execFileSync('zbarimg', ['--raw', '-q', picture]).toString().trim(), survey);

  // Without scripts: the address to select, no button that does nothing,
  // and no inline script anywhere.
  const plain = await (await browser.newContext({ javaScriptEnabled: false })).newPage();
  await plain.goto(`${serve.base}results?token=${serve.token}`);
  await plain.goto(results);
  assert.equal(await plain.getByLabel('The address respondents open').inputValue(), survey);
  assert.equal(await plain.isVisible('button:text("Copy")'), false);
  assert.equal(await plain.$$eval('script:not([src]), [onclick], [onload]', (all) => all.length), 0);

  // Every owner page, at a phone's width and a desktop's.
  await owner.goto(`${results.replace('.htm', '/responses')}`);
  const one = await owner.getAttribute('tr:has(td.name:text-is("Bartholomew Fitzgerald-Montgomery")) a.open', 'href');
  const pages = {
    index: `${serve.base}results`,
    results,
    filtered: `${results}?where=2:a)&by=2`,
    responses: `${results.replace('.htm', '/responses')}`,
    response: new URL(one, serve.base).href,
    deletion: new URL(`${one}/delete`, serve.base).href,
  };
  for (const width of [390, 1280]) {
    await owner.setViewportSize({ width, height: 844 });
    for (const [name, address] of Object.entries(pages)) {
      await owner.goto(address);
      const sizes = await owner.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        // A list's rows show whole; only a cross-tab may scroll inside itself.
        hidden: [...document.querySelectorAll('table:not(.crosstab)')]
          .filter((table) => table.scrollWidth > table.clientWidth)
          .map((table) => table.className),
        // The narrowest cell of a list of surveys or responses, which on a
        // phone gets a line of its own rather than a sliver.
        narrowest: Math.min(...[...document.querySelectorAll('table.stack td')]
          .filter((cell) => cell.offsetParent !== null)
          .map((cell) => cell.getBoundingClientRect().width)),
      }));
      assert.ok(sizes.page <= width, `${name} at ${width} px is ${sizes.page} px wide`);
      assert.deepEqual(sizes.hidden, [], `${name} at ${width} px hides columns`);
      if (width === 390) assert.ok(sizes.narrowest >= 300, `${name}: a cell ${sizes.narrowest} px wide`);
      if (process.env.SCREENSHOTS) {
        await owner.screenshot({ path: join(process.env.SCREENSHOTS, `owner-${name}-${width}.png`),
                                 fullPage: true });
      }
    }
  }
});
