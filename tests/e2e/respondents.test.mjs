// The survey as a stranger answers it on a phone, with a keyboard or a
// screen reader: readable without zoom, every answer tappable by its text,
// named for assistive technology, and no one's answers lost or merged.
// Run by CTest as  node --test respondents.test.mjs  with POLLWICK set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accessibilityViolations, answerSample, finish, responseCount, sample,
  setSettings, startSurveys, storedAnswers,
} from './respondents.mjs';

const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
                deviceScaleFactor: 3 };

test('every page a respondent meets passes WCAG 2.2 A and AA', async (t) => {
  const server = await startSurveys(t, ['Required', 'Closed', 'Once', 'Vote']);
  await setSettings(server, 'Required.htm', { required: ['1', '2'] });
  await setSettings(server, 'Once.htm', { one_per_browser: true });
  await setSettings(server, 'Vote.htm', { allow_changes: false });
  const context = await server.browser.newContext(phone);
  const page = await context.newPage();
  const checked = [];
  const check = async (what) => {
    assert.deepEqual(await accessibilityViolations(page), [], what);
    checked.push(what);
  };

  await page.goto(server.base + sample);
  await check('the sample survey');
  await page.goto(server.base + 'Twelve%20questions.htm');
  await check('twelve questions');
  await page.goto(server.base + 'Required.htm');
  await check('a survey with required questions');
  assert.equal(await finish(page), 422);
  await check('the form sent back for nothing answered');
  await page.fill('input[name="UserName"]', 'Ann');
  assert.equal(await finish(page), 422);
  await check('the form sent back for missing answers');
  assert.equal(await answerSample(page), 200);
  await check('the thank-you page');
  await page.click('a[href$="?change"]');
  await check('the form of a change');
  await page.goto(server.base + 'Once.htm');
  await answerSample(page);
  await page.goto(server.base + 'Once.htm');
  await check('the already-answered page');
  await page.goto(server.base + 'Closed.htm');
  await setSettings(server, 'Closed.htm', { open: false });
  await page.goto(server.base + 'Closed.htm');
  await check('the closed page');
  await page.goto(server.base + 'Vote.htm');
  await answerSample(page, { product: 'Yes' });
  await page.goBack();
  await page.fill('input[name="1"]', 'No');
  assert.equal(await finish(page), 409);
  await check('a change refused');
  await page.goto(server.base + 'Vote.htm?change');
  await check('a change asked for too late');
  assert.equal(checked.length, 11);
});

test('on a 390 px phone the survey needs no zoom and every answer is a tap target', async (t) => {
  const server = await startSurveys(t);
  const context = await server.browser.newContext(phone);
  const page = await context.newPage();
  for (const address of [sample, 'Twelve%20questions.htm']) {
    await page.goto(server.base + address);
    const layout = await page.evaluate(() => {
      const texts = [...document.querySelectorAll('body *')].filter((element) =>
        [...element.childNodes].some((node) =>
          node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== ''));
      const answers = [...document.querySelectorAll('input[type=radio], input[type=checkbox]')]
        .map((input) => input.closest('label').getBoundingClientRect());
      return {
        scrollWidth: document.documentElement.scrollWidth,
        smallestText: Math.min(...texts.map((element) =>
          parseFloat(getComputedStyle(element).fontSize))),
        answers: answers.map((box) => [Math.round(box.width), Math.round(box.height)]),
        finish: (() => {
          const box = document.querySelector('input[type=submit]').getBoundingClientRect();
          return [box.width, box.height];
        })(),
      };
    });
    assert.ok(layout.scrollWidth <= 390, `${address}: ${layout.scrollWidth} px wide`);
    assert.ok(layout.smallestText >= 16, `${address}: text of ${layout.smallestText} px`);
    assert.ok(layout.answers.length > 0);
    for (const [width, height] of layout.answers) {
      assert.ok(width >= 44 && height >= 44, `${address}: an answer of ${width}x${height}`);
    }
    assert.ok(layout.finish[0] >= 44 && layout.finish[1] >= 44, `FINISHED ${layout.finish}`);
  }

  // A tap on an answer's text takes it; names and groups say what it is.
  await page.goto(server.base + sample);
  await page.getByText('b) No', { exact: true }).tap();
  assert.equal(await page.isChecked('input[name="2"][value=" b)"]'), true);
  await page.getByText('c) Poor', { exact: true }).tap();
  assert.equal(await page.isChecked('input[name="3) c)"]'), true);
  const question = page.getByRole('group', { name: /2\)\s+Would you use this product again\?/ });
  assert.equal(await question.getByRole('radio').count(), 3);
  assert.equal(await question.getByRole('radio', { name: 'c) Maybe' }).count(), 1);
  assert.equal(await page.getByRole('textbox', { name: /What product did you test\?/ }).count(), 1);
  assert.equal(await page.getByRole('textbox', { name: /additional comments/ }).count(), 1);
  assert.equal(await page.getByRole('heading', { name: 'My Product Survey', level: 1 }).count(), 1);
  const unnamed = await page.evaluate(() =>
    [...document.querySelectorAll('input:not([type=hidden]):not([type=submit]), textarea')]
      .filter((control) => !control.labels?.length && !control.getAttribute('aria-labelledby'))
      .map((control) => control.name));
  assert.deepEqual(unnamed, [], 'every control has a name');
});

test('a keyboard alone fills in and sends the whole survey', async (t) => {
  const server = await startSurveys(t);
  const context = await server.browser.newContext();
  const page = await context.newPage();
  await page.goto(server.base + sample);
  const type = async (text) => page.keyboard.type(text);
  await page.keyboard.press('Tab');
  await type('Kim');                                  // name
  await page.keyboard.press('Tab');
  await type('kim@example.org');                      // e-mail
  await page.keyboard.press('Tab');
  await type('The toaster');                          // 1
  await page.keyboard.press('Tab');                   // 2, its first answer
  await page.keyboard.press('ArrowDown');             // b) No
  await page.keyboard.press('Tab');                   // 3 a)
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');                   // 3 c)
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');                   // 4
  await type('Fine.');
  const focus = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(focus, 'none', 'the focus shows');
  await page.keyboard.press('Tab');                   // FINISHED
  const [reply] = await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  assert.equal(reply.status(), 200);
  assert.deepEqual(await storedAnswers(server, sample),
                   ['Kim,kim@example.org,The toaster,b),1,0,1,Fine.,']);
});

test('no two people are merged, and one person is one response', async (t) => {
  const server = await startSurveys(t, ['Class', 'Pairs', 'Double', 'Back', 'Arrivals', 'Written']);

  // Thirty browsers behind one address give the same answers.
  const contexts = await Promise.all(Array.from({ length: 30 }, () =>
    server.browser.newContext()));
  await Promise.all(contexts.map(async (context) => {
    const page = await context.newPage();
    await page.goto(server.base + 'Class.htm');
    assert.equal(await answerSample(page, { product: 'Same' }), 200);
    await context.close();
  }));
  assert.equal(await responseCount(server, 'Class.htm'), 30);

  const context = await server.browser.newContext();
  const page = await context.newPage();
  // Two people one after the other in one browser.
  for (let person = 0; person < 2; ++person) {
    await page.goto(server.base + 'Pairs.htm');
    assert.equal(await answerSample(page), 200);
  }
  assert.equal(await responseCount(server, 'Pairs.htm'), 2);

  // A double click stores one.
  await page.goto(server.base + 'Double.htm');
  await page.fill('input[name="1"]', 'Twice');
  await Promise.all([page.waitForNavigation(), page.dblclick('input[type="submit"]')]);
  assert.equal(await responseCount(server, 'Double.htm'), 1);

  // Back, change and FINISHED changes the one response.
  await page.goto(server.base + 'Back.htm');
  assert.equal(await answerSample(page, { product: 'First' }), 200);
  await page.goBack();
  assert.equal(await page.inputValue('input[name="1"]'), 'First');
  await page.fill('input[name="1"]', 'Second');
  assert.equal(await finish(page), 200);
  assert.deepEqual(await storedAnswers(server, 'Back.htm'), [',,Second,a),1,0,0,,']);

  // Each way a second person arrives is a new load: the link of the
  // thank-you page, a reload, a typed address; Back is the same load.
  await page.goto(server.base + 'Arrivals.htm');
  assert.equal(await answerSample(page, { product: 'One' }), 200);
  await page.click('a[href="/Arrivals.htm"]');
  assert.equal(await answerSample(page, { product: 'Two' }), 200);
  await page.goto(server.base + 'Arrivals.htm');
  await page.reload();
  assert.equal(await answerSample(page, { product: 'Three' }), 200);
  await page.goto(server.base + 'Arrivals.htm');
  assert.equal(await answerSample(page, { product: 'Four' }), 200);
  await page.goBack();
  await page.fill('input[name="1"]', 'Four again');
  assert.equal(await finish(page), 200);
  assert.deepEqual((await storedAnswers(server, 'Arrivals.htm')).map((row) => row.split(',')[2]),
                   ['One', 'Two', 'Three', 'Four again']);

  // The written page and the rendered one store the same answers.
  for (const address of ['Written.htm?as-written', 'Written.htm']) {
    await page.goto(server.base + address);
    assert.equal(await answerSample(page, { name: 'Zoë € 日本', product: 'Kettle "x" <b>',
                                            comments: 'Line one\nline two' }), 200);
  }
  const [written, rendered] = await storedAnswers(server, 'Written.htm');
  assert.equal(rendered, written);
});

test('a kiosk never shows the last person\'s answers to the next', async (t) => {
  const server = await startSurveys(t, ['Kiosk']);
  await setSettings(server, 'Kiosk.htm', { kiosk: true });
  const page = await (await server.browser.newContext()).newPage();
  const opened = await page.goto(server.base + 'Kiosk.htm');
  assert.equal(opened.headers()['cache-control'], 'no-store');
  assert.equal(await answerSample(page, { name: 'First person', product: 'Mine' }), 200);
  assert.equal(await page.locator('a[href$="?change"]').count(), 0);
  // The thank-you page leads back to a new, empty form by itself.
  await page.waitForURL(server.base + 'Kiosk.htm', { waitUntil: 'load' });
  await page.waitForSelector('input[name="UserName"]');
  assert.equal(await page.inputValue('input[name="UserName"]'), '');
  assert.equal(await page.inputValue('input[name="1"]'), '');
  assert.equal(await answerSample(page, { name: 'Second person', product: 'Theirs' }), 200);
  assert.equal(await responseCount(server, 'Kiosk.htm'), 2);
});

test('one answer per browser is told when the page opens, with the way to change it', async (t) => {
  const server = await startSurveys(t, ['Once']);
  await setSettings(server, 'Once.htm', { one_per_browser: true });
  const page = await (await server.browser.newContext()).newPage();

  // One answer per browser: told at once when the page opens again.
  await page.goto(server.base + 'Once.htm');
  assert.equal(await answerSample(page, { product: 'Mine' }), 200);
  const again = await page.goto(server.base + 'Once.htm');
  assert.match(await page.textContent('body'), /You have already answered this survey\./);
  assert.equal(await page.locator('input[name="1"]').count(), 0, 'no form to fill in');
  // ... with the way to change the answers, filled in with them.
  assert.equal(again.status(), 200);
  await page.click('text=Change your answers');
  assert.equal(await page.inputValue('input[name="1"]'), 'Mine');
  await page.fill('input[name="1"]', 'Changed');
  assert.equal(await finish(page), 200);
  assert.deepEqual((await storedAnswers(server, 'Once.htm')).map((row) => row.split(',')[2]),
                   ['Changed']);
});
