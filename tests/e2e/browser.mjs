// Headless Chromium as the browser tests start it: no sandbox (they run as
// root in CI) and none of the background traffic that a closed network
// refuses. And `pollwick serve` as they start it.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
           '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// Starts `pollwick serve ARGS`; resolves once it has printed its two lines,
// with its address (`base`), its token and what it wrote on stderr so far.
export function startServe(pollwick, args) {
  const child = spawn(pollwick, ['serve', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const lines = [];
  const reader = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start: ${errors}`)), 15000);
    reader.on('line', (line) => {
      lines.push(line);
      if (lines.length === 2) {
        clearTimeout(timer);
        resolve({ child, lines, base: lines[0].replace('listening on ', ''),
                  token: lines[1].replace(/.*token=/, ''), errors: () => errors });
      }
    });
    child.on('exit', (code) => reject(new Error(`exited ${code}: ${errors}`)));
  });
}

// RFC 4180: quoted cells may hold commas, quotes doubled, and line breaks.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; ++i; }
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; }
    else if (c === '\r' && text[i + 1] === '\n') {
      row.push(cell); rows.push(row); row = []; cell = ''; ++i;
    } else cell += c;
  }
  assert.equal(cell, '', 'the CSV ends with a line break');
  return rows;
}
