// Differential test of the URL parser: every input of the corpus goes through our parser (the
// kq_url_dump tool) and through whatwg-url, the URL Standard's reference implementation; validity,
// href and origin must agree. Inputs where we differ on purpose are listed in the corpus with our
// expected answer and the reason; they fail when either side changes.
//
// usage: node url_differential.js <kq_url_dump> <corpus.json>   (NODE_PATH = tools/node_modules)
"use strict";
const fs = require("fs");
const { execFileSync } = require("child_process");
const { URL } = require("whatwg-url");

const [dump, corpusPath] = process.argv.slice(2);
const corpus = JSON.parse(fs.readFileSync(corpusPath, "utf8"));

const handled = new Set(["http", "https", "ws", "wss", "ftp"]);

// The scheme of an input as the parser's first steps see it, or null.
function schemeOf(input) {
  const trimmed = input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/gu, "").replace(/[\t\n\r]/gu, "");
  const m = /^([A-Za-z][A-Za-z0-9+\-.]*):/u.exec(trimmed);
  return m ? m[1].toLowerCase() : null;
}

function reference(input) {
  const scheme = schemeOf(input);
  if (scheme !== null && !handled.has(scheme)) return `other\t${scheme}`;
  let url;
  try {
    url = new URL(input);
  } catch {
    return "invalid";
  }
  return `ok\t${url.href}\t${url.origin}`;
}

const cases = [];
for (const [group, inputs] of Object.entries(corpus.groups)) {
  for (const input of inputs) cases.push({ group, input, expected: reference(input) });
}
for (const d of corpus.differences) {
  cases.push({ group: "difference", input: d.input, expected: d.ours, reason: d.reason, reference: reference(d.input) });
}

const stdin = cases.map((c) => Buffer.from(c.input, "utf8").toString("hex")).join("\n") + "\n";
const ours = execFileSync(dump, { input: stdin, encoding: "utf8", maxBuffer: 64 << 20 }).split("\n");

let passed = 0;
let failed = 0;
cases.forEach((c, i) => {
  const got = ours[i];
  let problem = null;
  if (got !== c.expected) {
    problem = `ours ${JSON.stringify(got)}, expected ${JSON.stringify(c.expected)}`;
  } else if (c.reason !== undefined && c.reference === c.expected) {
    problem = "listed as a difference but the reference now agrees: remove it from the list";
  }
  if (problem) {
    ++failed;
    console.log(`FAIL [${c.group}] ${JSON.stringify(c.input)}: ${problem}`);
  } else {
    ++passed;
  }
});
console.log(`url differential: ${cases.length} inputs (${corpus.differences.length} listed differences)`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && cases.length >= 300 ? 0 : 1);
