// Differential test of our Fluent engine against the reference implementation.
//
//   node fluent_reference.cjs <fluent_dump> <node_modules> <resources dir> <fixtures dir>
//
// Every catalogue file (resources/<language>/*.ftl, in its own language) and every fixture
// (<fixtures dir>/*.ftl, in English and in German) is read by @fluent/syntax, which must find no
// junk, and by our engine (through fluent_dump), which must list the same messages and
// attributes. Then every message value and attribute is formatted by @fluent/bundle (isolation
// off, numbers without grouping) and by our engine with the same argument sets: none, all
// texts, all numbers, numeric selectors with text elsewhere, and each argument left out in turn.
// Both line-end kinds are tried. Any difference fails the test.
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const [dumpTool, nodeModules, resourcesDir, fixturesDir] = process.argv.slice(2);
const requireFrom = createRequire(path.join(path.resolve(nodeModules), "noop.js"));
const { FluentBundle, FluentResource, FluentNumber } = requireFrom("@fluent/bundle");
const { FluentParser } = requireFrom("@fluent/syntax");

const escape = (text) =>
  text.replace(/\\/g, "\\\\").replace(/\n/g, "\\n").replace(/\r/g, "\\r").replace(/\t/g, "\\t");

function collectVariables(pattern, vars, selectors) {
  for (const element of pattern.elements) {
    if (element.type !== "Placeable") continue;
    const expression = element.expression;
    if (expression.type === "VariableReference") {
      vars.add(expression.id.name);
    } else if (expression.type === "SelectExpression") {
      if (expression.selector.type === "VariableReference") {
        vars.add(expression.selector.id.name);
        selectors.add(expression.selector.id.name);
      }
      for (const variant of expression.variants) collectVariables(variant.value, vars, selectors);
    }
  }
}

// Argument sets as [name, kind, value] triples.
function argumentSets(pattern) {
  const vars = new Set();
  const selectors = new Set();
  collectVariables(pattern, vars, selectors);
  const names = [...vars];
  const text = (name) => [name, "t", `«${name}» {$x} ü`];
  const sets = [[], names.map(text)];
  for (const n of [0, 1, 2, 3, 11, 21, 101, 1000000]) sets.push(names.map((v) => [v, "n", n]));
  for (const n of [0, 1, 2]) {
    sets.push(names.map((v) => (selectors.has(v) ? [v, "n", n] : text(v))));
  }
  for (const left of names) {
    sets.push(names.filter((v) => v !== left).map((v) => (selectors.has(v) ? [v, "n", 1] : text(v))));
  }
  return sets;
}

let failures = 0;
let compared = 0;
function fail(message) {
  failures += 1;
  if (failures <= 50) console.log(message);
}

function check(language, file, crlf) {
  const label = `${path.basename(path.dirname(file))}/${path.basename(file)} as ${language}${crlf ? " (CRLF)" : ""}`;
  let source = fs.readFileSync(file, "utf8");
  if (crlf) source = source.replace(/\n/g, "\r\n");

  const ast = new FluentParser({ withSpans: false }).parse(source);
  const listing = [];
  const patterns = [];
  for (const entry of ast.body) {
    if (entry.type === "Junk") {
      fail(`${label}: the reference parser finds junk: ${entry.content.trim()}`);
      return;
    }
    if (entry.type !== "Message") {
      if (entry.type === "Term") fail(`${label}: terms are outside our subset`);
      continue;
    }
    listing.push(`MESSAGE ${entry.id.name} ${entry.value ? "value" : "novalue"}`);
    if (entry.value) patterns.push([entry.id.name, entry.value]);
    for (const attribute of entry.attributes) {
      listing.push(`ATTRIBUTE ${entry.id.name}.${attribute.id.name}`);
      patterns.push([`${entry.id.name}.${attribute.id.name}`, attribute.value]);
    }
  }

  const bundle = new FluentBundle(language, { useIsolating: false });
  const errors = bundle.addResource(new FluentResource(source));
  if (errors.length > 0) {
    fail(`${label}: the reference bundle refuses the resource: ${errors.join("; ")}`);
    return;
  }

  const cases = [];
  for (const [id, pattern] of patterns) {
    for (const set of argumentSets(pattern)) cases.push([id, set]);
  }
  const input = cases
    .map(([id, set]) => [id, ...set.map(([name, kind, value]) => `${name}=${kind}:${value}`)].join("\t"))
    .join("\n");
  const args = [...(crlf ? ["--crlf"] : []), language, file];
  const run = spawnSync(dumpTool, args, { input: input + "\n", encoding: "utf8", maxBuffer: 1 << 28 });
  if (run.status !== 0) {
    fail(`${label}: fluent_dump failed (${run.status}): ${run.stdout}${run.stderr}`);
    return;
  }
  const lines = run.stdout.split("\n");
  const end = lines.indexOf("END");
  const ours = lines.slice(0, end);
  if (ours.join("\n") !== listing.join("\n")) {
    fail(`${label}: entries differ\n  reference: ${listing.join(" | ")}\n  ours:      ${ours.join(" | ")}`);
    return;
  }
  const results = lines.slice(end + 1);
  cases.forEach(([id, set], i) => {
    const [messageId, attributeName] = id.split(".");
    const message = bundle.getMessage(messageId);
    const pattern = attributeName === undefined ? message.value : message.attributes[attributeName];
    const values = {};
    for (const [name, kind, value] of set) {
      values[name] = kind === "n" ? new FluentNumber(value, { useGrouping: false }) : value;
    }
    const formatErrors = [];
    const text = bundle.formatPattern(pattern, values, formatErrors);
    const expected = formatErrors.length > 0 ? "ERR" : `OK\t${escape(text)}`;
    compared += 1;
    if (results[i] !== expected) {
      const shown = set.map(([n, k, v]) => `${n}=${k}:${v}`).join(", ");
      fail(`${label}: ${id} with {${shown}}\n  reference: ${expected}\n  ours:      ${results[i]}`);
    }
  });
}

const catalogueFiles = [];
for (const language of fs.readdirSync(resourcesDir).sort()) {
  for (const name of fs.readdirSync(path.join(resourcesDir, language)).sort()) {
    if (name.endsWith(".ftl")) catalogueFiles.push([language, path.join(resourcesDir, language, name)]);
  }
}
const fixtureFiles = fs.readdirSync(fixturesDir).filter((n) => n.endsWith(".ftl")).sort();
if (catalogueFiles.length === 0 || fixtureFiles.length === 0) {
  console.log("no catalogue or fixture files found");
  process.exit(1);
}
for (const crlf of [false, true]) {
  for (const [language, file] of catalogueFiles) check(language, file, crlf);
  for (const name of fixtureFiles) {
    for (const language of ["en", "de"]) check(language, path.join(fixturesDir, name), crlf);
  }
}
console.log(`${compared} formatted texts compared, ${failures} differences`);
process.exit(failures === 0 ? 0 : 1);
