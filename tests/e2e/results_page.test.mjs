// The results page as its owner reads it, in headless Chromium with
// JavaScript off: answered and skipped per question, filters set by
// clicking answer labels and taken off again, and a 65,000-letter answer
// that must not widen the page at 390 px or at 1,280 px.
// Run by CTest as  node --test results_page.test.mjs  with POLLWICK set;
// with SCREENSHOTS set to a folder it leaves results-390.png and
// results-1280.png there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from './browser.mjs';

const pollwick = process.env.POLLWICK;
const longWord = 'x'.repeat(65000);

// Six respondents; null radio: none chosen.
const answers = [
  { name: 'Ann', product: 'Kettle', radio: ' a)', boxes: ['3) a)'], comments: 'Boils fast' },
  { name: 'Bob', product: '', radio: ' b)', boxes: ['3) a)', '3) b)'], comments: '' },
  { name: 'Cy', product: 'Toaster', radio: null, boxes: [], comments: longWord },
  { name: 'Di', product: 'Kettle', radio: ' a)', boxes: ['3) c)'], comments: 'Loud' },
  { name: 'Eve', product: '', radio: null, boxes: [], comments: '' },
  { name: 'Fay', product: 'Mixer', radio: ' c)', boxes: ['3) b)'], comments: 'fine' },
];

// What the page should say for the respondents `kept` keeps: per question
// "answered/skipped", and per answer "count (share of those who answered)".
function expected(kept) {
  const chosen = answers.filter(kept);
  const share = (part, whole) => `${part} (${Math.round((100 * part) / whole)}%)`;
  const tally = (answered) => `${answered}/${chosen.length - answered}`;
  const radios = chosen.filter((a) => a.radio);
  const boxed = chosen.filter((a) => a.boxes.length > 0);
  return {
    responses: String(chosen.length),
    tallies: [
      tally(chosen.filter((a) => a.product).length),
      tally(radios.length),
      tally(boxed.length),
      tally(chosen.filter((a) => a.comments).length),
    ],
    answers: [
      ...['a)', 'b)', 'c)'].map((v) => share(radios.filter((a) => a.radio.trim() === v).length, radios.length)),
      ...['3) a)', '3) b)', '3) c)'].map((box) =>
        share(boxed.filter((a) => a.boxes.includes(box)).length, boxed.length)),
    ],
  };
}

// What the page does say.
async function shown(page) {
  return {
    responses: await page.textContent('.summary .responses'),
    tallies: await page.$$eval('section.question .tally', (all) => all.map((p) =>
      `${p.querySelector('.answered').textContent}/${p.querySelector('.skipped').textContent}`)),
    answers: await page.$$eval('li.answer .count', (all) => all.map((c) => c.textContent)),
  };
}

test('the owner reads, filters and prints the results without JavaScript', async (t) => {
  assert.ok(pollwick, 'POLLWICK names the program under test');
  const folder = mkdtempSync(join(tmpdir(), 'pollwick-results-page-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const site = join(folder, 'site');
  execFileSync('mkdir', [site]);
  execFileSync(pollwick, ['generate', '--sample', '--output', site], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1767225600' },
  });
  const serve = await startServe(pollwick, [site, '--listen', '127.0.0.1:0', '--database',
                                  join(folder, 'responses.sqlite'), '--max-body', '200000',
                                  '--time-zone', 'Asia/Kathmandu']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    serve.child.kill('SIGTERM');
  });

  const respondent = await (await browser.newContext()).newPage();
  for (const answer of answers) {
    await respondent.goto(`${serve.base}My%20Product%20Survey.htm`);
    await respondent.fill('input[name="UserName"]', answer.name);
    await respondent.fill('input[name="1"]', answer.product);
    if (answer.radio) {
      await respondent.check(`input[type="radio"][name="2"][value="${answer.radio}"]`);
    }
    for (const box of answer.boxes) await respondent.check(`input[name="${box}"]`);
    await respondent.fill('textarea[name="4"]', answer.comments);
    await Promise.all([respondent.waitForNavigation(),
                       respondent.click('input[type="submit"]')]);
    assert.match(await respondent.textContent('body'), /Thank you/);
  }

  const owner = await (await browser.newContext({ javaScriptEnabled: false })).newPage();
  await owner.goto(`${serve.base}results?token=${serve.token}`);
  await owner.click('a[href="/results/My%20Product%20Survey.htm"]');
  const all = `${serve.base}results/My%20Product%20Survey.htm`;
  assert.equal(owner.url(), all);
  assert.deepEqual(await shown(owner), expected(() => true));
  assert.equal(await owner.textContent('section.question .chose'), '4');
  assert.match(await owner.textContent('.summary .first'),
               /^\d{1,2} [A-Z][a-z]{2} \d{4}, \d\d:\d\d \+05:45$/);
  assert.equal(await owner.$$eval('script:not([src]), [onclick], [onload]', (found) => found.length), 0);

  // Each label click adds its filter: one field's answers OR'ed, another
  // field AND'ed; the downloads carry them.
  const steps = [
    { field: '2', value: 'a)', kept: (a) => a.radio?.trim() === 'a)' },
    { field: '2', value: 'b)', kept: (a) => ['a)', 'b)'].includes(a.radio?.trim()) },
    { field: '3) a)', value: 'on',
      kept: (a) => ['a)', 'b)'].includes(a.radio?.trim()) && a.boxes.includes('3) a)') },
  ];
  for (const step of steps) {
    await owner.click(`li.answer[data-field="${step.field}"][data-value="${step.value}"] a.label`);
    assert.deepEqual(await shown(owner), expected(step.kept), `${step.field}:${step.value}`);
  }
  assert.equal(await owner.$$eval('.filters li', (items) => items.length), 3);
  const csv = new URL(await owner.getAttribute('.downloads a:text("CSV")', 'href'), all);
  assert.deepEqual(csv.searchParams.getAll('where'), ['2:a)', '2:b)', '3) a):on']);
  // Removing the first filter leaves the other two.
  await owner.click('.filters li:first-child a.remove');
  assert.deepEqual(await shown(owner), expected(
    (a) => a.radio?.trim() === 'b)' && a.boxes.includes('3) a)')));
  await owner.click('.filters a:text("Show all responses")');
  assert.equal(owner.url(), all);

  // The search box finds the answers holding a word.
  await owner.fill('form.search input[name="q"]', 'loud');
  await Promise.all([owner.waitForNavigation(), owner.click('form.search button')]);
  assert.deepEqual(await owner.$$eval('ul.texts[data-field="4"] .text', (all) =>
    all.map((li) => li.textContent)), ['Loud']);

  // No width grows past the window's, whatever was typed, cross-tabs too.
  for (const width of [390, 1280]) {
    await owner.setViewportSize({ width, height: 900 });
    await owner.goto(`${all}?by=2`);
    assert.equal(await owner.$$eval('table.crosstab', (tables) => tables.length), 1);
    const widths = await owner.evaluate(() => [document.documentElement.scrollWidth,
                                               document.documentElement.clientWidth,
                                               window.innerWidth]);
    assert.deepEqual(widths, [width, width, width], `at ${width} px`);
    const chart = await owner.$eval('section.timeline svg', (svg) =>
      [svg.getAttribute('viewBox') !== null, svg.getBoundingClientRect().width,
       svg.parentElement.getBoundingClientRect().width]);
    assert.deepEqual(chart, [true, chart[2], chart[2]]);
    // Printed, the page keeps the results and drops what is for clicking.
    await owner.emulateMedia({ media: 'print' });
    assert.deepEqual(await owner.$$eval('nav, form, .downloads, .paging, .remove, section.question',
      (all) => [...new Set(all.map((e) => `${e.tagName}:${getComputedStyle(e).display}`))]),
      ['NAV:none', 'P:none', 'FORM:none', 'SECTION:block']);
    await owner.emulateMedia({ media: 'screen' });
    if (process.env.SCREENSHOTS) {
      // From the second question: the charts, then the long answer.
      await owner.evaluate(() => document.querySelectorAll('section.question')[1].scrollIntoView());
      await owner.screenshot({ path: join(process.env.SCREENSHOTS, `results-${width}.png`) });
    }
  }
});
