// The UI's typed declaration of the engine (ui/src/engine/engineApi.ts) and
// the built module name the same methods, with the same numbers of
// arguments: a method bound in C++ and not declared for the UI, or declared
// for the UI and not bound, fails here.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const declarationUrl = new URL('../../../ui/src/engine/engineApi.ts', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

// embind's own methods of every bound class; "_" names are the binding's
// test hooks. Neither belongs to the UI's surface.
const HANDLE_METHODS = new Set(['constructor', 'clone', 'delete', 'deleteLater', 'isAliasOf', 'isDeleted']);

// { name: [argument counts accepted] } of the TavroEngine interface and the
// names of the ENGINE_METHODS record, read from the TypeScript source.
function readDeclaration(text) {
  const record = /\/\/ engine-methods-begin\n([\s\S]*?)\/\/ engine-methods-end/.exec(text);
  assert.ok(record, 'no engine-methods markers in engineApi.ts');
  const listed = [...record[1].matchAll(/^ {2}(\w+): true,$/gm)].map((m) => m[1]);

  const body = /^export interface TavroEngine \{\n([\s\S]*?)^\}/m.exec(text);
  assert.ok(body, 'no TavroEngine interface in engineApi.ts');
  const arities = {};
  for (const [, name, params] of body[1].matchAll(/^ {2}(\w+)\(([^)]*)\):/gm)) {
    const list = params
      .split(',')
      .map((p) => p.trim())
      .filter(Boolean);
    const required = list.filter((p) => !/^\w+\?:/.test(p)).length;
    arities[name] = Array.from({ length: list.length - required + 1 }, (_, i) => required + i);
  }
  return { listed, arities };
}

// { name: [argument counts accepted] } of the bound methods.
function boundMethods(prototype) {
  const out = {};
  for (const name of Object.getOwnPropertyNames(prototype)) {
    if (HANDLE_METHODS.has(name) || name.startsWith('_')) continue;
    const method = prototype[name];
    assert.equal(typeof method, 'function', `${name} is not a method`);
    out[name] = method.overloadTable
      ? Object.keys(method.overloadTable).map(Number)
      : [method.argCount ?? method.length];
  }
  return out;
}

const difference = (a, b) => a.filter((name) => !b.includes(name)).sort();

let declared;
let bound;
before(async () => {
  declared = readDeclaration(await readFile(declarationUrl, 'utf8'));
  const { TavroEngine } = await loadTavroEngine();
  const engine = await TavroEngine.create(null, 100, 100, 1);
  bound = boundMethods(Object.getPrototypeOf(engine));
  engine.free();
});

// Field names of the FrameMetrics interface in the TypeScript source.
function declaredMetricsFields(text) {
  const body = /^export interface FrameMetrics \{\n([\s\S]*?)^\}/m.exec(text);
  assert.ok(body, 'no FrameMetrics interface in engineApi.ts');
  return [...body[1].matchAll(/^ {2}(\w+):/gm)].map((m) => m[1]);
}

test('the UI declaration of FrameMetrics names every bound field and no other', async () => {
  const { FrameMetrics } = await loadTavroEngine();
  const fields = Object.getOwnPropertyNames(FrameMetrics.prototype).filter(
    (name) => !HANDLE_METHODS.has(name) && !name.startsWith('_') && name !== 'free',
  );
  const declaredFields = declaredMetricsFields(await readFile(declarationUrl, 'utf8'));
  assert.deepEqual(difference(fields, declaredFields), [], 'bound but not declared');
  assert.deepEqual(difference(declaredFields, fields), [], 'declared but not bound');
});

describe('the UI declaration of the engine', () => {
  test('declares every bound method', () => {
    assert.deepEqual(difference(Object.keys(bound), declared.listed), [], 'bound but not in ENGINE_METHODS');
    assert.deepEqual(
      difference(Object.keys(bound), Object.keys(declared.arities)),
      [],
      'bound but not declared',
    );
  });

  test('declares no method the module does not bind', () => {
    assert.deepEqual(difference(declared.listed, Object.keys(bound)), [], 'in ENGINE_METHODS but not bound');
    assert.deepEqual(
      difference(Object.keys(declared.arities), Object.keys(bound)),
      [],
      'declared but not bound',
    );
  });

  test('gives each method the number of arguments the binding takes', () => {
    const wrong = Object.keys(declared.arities)
      .filter((name) => name in bound)
      .filter((name) => declared.arities[name].join() !== bound[name].join())
      .map(
        (name) =>
          `${name}: declared ${declared.arities[name].join(' or ')}, bound ${bound[name].join(' or ')}`,
      );
    assert.deepEqual(wrong, []);
  });
});
