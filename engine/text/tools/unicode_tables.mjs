#!/usr/bin/env node
// Generates the character property tables of line breaking (UAX #14) and
// grapheme clustering (UAX #29) from the Unicode Character Database.
//
//   node unicode_tables.mjs DATA_DIR OUTPUT.cpp
//   node unicode_tables.mjs DATA_DIR --sizes
//
// DATA_DIR is a folder laid out like Debian's unicode-data package
// (/usr/share/unicode). The output defines the arrays declared in
// src/segmentation_tables.h. --sizes prints the table size for each block
// size instead, to choose kBlockShift.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const CODE_POINTS = 0x110000;
const BLOCK_SHIFT = 7; // src/segmentation_tables.h: kBlockShift

// The classes the rules see, as named by Lb in src/segmentation_tables.h.
const LINE_CLASSES = new Set(
  'AL B2 BA BB BK CB CL CM CP CR EB EM EX GL H2 H3 HL HY ID IN IS JL JT JV LF NL NS NU OP PO PR QU RI SP SY WJ ZW ZWJ'.split(
    ' ',
  ),
);
// Classes that LB1 resolves before the rules see them.
const LINE_RESOLVED = new Set(['AI', 'SG', 'XX', 'SA', 'CJ']);
const GRAPHEME_CLASSES = {
  Other: 'Other',
  CR: 'CR',
  LF: 'LF',
  Control: 'Control',
  Extend: 'Extend',
  ZWJ: 'ZWJ',
  Regional_Indicator: 'RegionalIndicator',
  Prepend: 'Prepend',
  SpacingMark: 'SpacingMark',
  L: 'L',
  V: 'V',
  T: 'T',
  LV: 'LV',
  LVT: 'LVT',
};
const EAST_ASIAN_WIDE = 1; // kEastAsianWide
const PICTOGRAPHIC_UNASSIGNED = 2; // kPictographicUnassigned

function fail(message) {
  console.error(`unicode_tables: ${message}`);
  process.exit(1);
}

// Calls visit(first, last, fields) for each data line of a UCD file; the
// default of the file's "@missing" lines comes first, as the file says.
function readRanges(dataDir, relativePath, visit) {
  const path = join(dataDir, relativePath);
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    fail(`cannot read ${path} (${error.code ?? error.message}); install the unicode-data package`);
  }
  const parse = (line) => {
    const fields = line.split(';').map((field) => field.trim());
    const [first, last] = fields[0].split('..').map((hex) => parseInt(hex, 16));
    if (Number.isNaN(first) || fields.length < 2) fail(`${relativePath}: cannot read "${line}"`);
    visit(first, last ?? first, fields.slice(1));
  };
  const lines = text.split('\n');
  for (const line of lines) {
    const missing = /^#\s*@missing:\s*(.*)$/.exec(line);
    if (missing) parse(missing[1]);
  }
  for (const raw of lines) {
    const line = raw.replace(/#.*/, '').trim();
    if (line) parse(line);
  }
}

function readProperties(dataDir) {
  const generalCategory = new Array(CODE_POINTS).fill('Cn');
  readRanges(dataDir, 'extracted/DerivedGeneralCategory.txt', (first, last, [value]) => {
    generalCategory.fill(value, first, last + 1);
  });

  const lineNames = new Array(CODE_POINTS).fill('XX');
  readRanges(dataDir, 'LineBreak.txt', (first, last, [value]) => {
    if (!LINE_CLASSES.has(value) && !LINE_RESOLVED.has(value)) fail(`LineBreak.txt: unknown class ${value}`);
    lineNames.fill(value, first, last + 1);
  });

  const wide = new Uint8Array(CODE_POINTS);
  readRanges(dataDir, 'EastAsianWidth.txt', (first, last, [value]) => {
    wide.fill(value === 'F' || value === 'W' || value === 'H' ? 1 : 0, first, last + 1);
  });

  const grapheme = new Array(CODE_POINTS).fill('Other');
  readRanges(dataDir, 'auxiliary/GraphemeBreakProperty.txt', (first, last, [value]) => {
    const name = GRAPHEME_CLASSES[value];
    if (!name) fail(`GraphemeBreakProperty.txt: unknown value ${value}`);
    grapheme.fill(name, first, last + 1);
  });

  const pictographic = new Uint8Array(CODE_POINTS);
  readRanges(dataDir, 'emoji/emoji-data.txt', (first, last, [value]) => {
    if (value === 'Extended_Pictographic') pictographic.fill(1, first, last + 1);
  });

  const props = new Array(CODE_POINTS);
  for (let cp = 0; cp < CODE_POINTS; ++cp) {
    let line = lineNames[cp];
    if (line === 'AI' || line === 'SG' || line === 'XX') line = 'AL';
    else if (line === 'SA') line = generalCategory[cp] === 'Mn' || generalCategory[cp] === 'Mc' ? 'CM' : 'AL';
    else if (line === 'CJ') line = 'NS';
    let graph = grapheme[cp];
    if (pictographic[cp]) {
      if (graph !== 'Other') fail(`U+${cp.toString(16)} is Extended_Pictographic and ${graph}`);
      graph = 'ExtendedPictographic';
    }
    let flags = 0;
    if (wide[cp] && (line === 'OP' || line === 'CP')) flags |= EAST_ASIAN_WIDE;
    if (pictographic[cp] && generalCategory[cp] === 'Cn') flags |= PICTOGRAPHIC_UNASSIGNED;
    props[cp] = `{Lb::${line}, Gcb::${graph}, ${flags}}`;
  }
  return props;
}

// Numbers each distinct property combination and splits the code points into
// blocks of 2^shift, storing each distinct block once.
function buildTables(props, shift) {
  const combos = new Map();
  const indices = new Uint8Array(CODE_POINTS);
  for (let cp = 0; cp < CODE_POINTS; ++cp) {
    let index = combos.get(props[cp]);
    if (index === undefined) {
      index = combos.size;
      combos.set(props[cp], index);
    }
    indices[cp] = index;
  }
  if (combos.size > 256) fail(`${combos.size} property combinations do not fit a byte`);
  const blockSize = 1 << shift;
  const blocks = new Map();
  const blockIndex = [];
  const blockProps = [];
  for (let start = 0; start < CODE_POINTS; start += blockSize) {
    const block = indices.subarray(start, start + blockSize);
    const key = block.join(',');
    let index = blocks.get(key);
    if (index === undefined) {
      index = blocks.size;
      blocks.set(key, index);
      blockProps.push(...block);
    }
    blockIndex.push(index);
  }
  return { combos: [...combos.keys()], blockIndex, blockProps, blocks: blocks.size };
}

function formatArray(values, perLine) {
  const lines = [];
  for (let i = 0; i < values.length; i += perLine)
    lines.push(`    ${values.slice(i, i + perLine).join(',')},`);
  return lines.join('\n');
}

const [dataDir, output] = process.argv.slice(2);
if (!dataDir || !output) fail('usage: node unicode_tables.mjs DATA_DIR (OUTPUT.cpp | --sizes)');
const props = readProperties(dataDir);
if (output === '--sizes') {
  for (let shift = 4; shift <= 10; ++shift) {
    const { blockIndex, blockProps, blocks } = buildTables(props, shift);
    const indexBytes = blocks <= 256 ? 1 : 2;
    console.log(
      `shift ${shift}: ${blocks} distinct blocks, ${blockIndex.length * indexBytes + blockProps.length} bytes`,
    );
  }
  process.exit(0);
}

const tables = buildTables(props, BLOCK_SHIFT);
if (tables.blocks > 256) fail(`${tables.blocks} distinct blocks do not fit the byte-sized kBlockIndex`);
const source = `// Generated by engine/text/tools/unicode_tables.mjs from the Unicode
// Character Database in ${dataDir}. Do not edit.
#include "segmentation_tables.h"

namespace tavro::text::detail {

static_assert(kBlockShift == ${BLOCK_SHIFT}, "unicode_tables.mjs and segmentation_tables.h disagree on the block size");

// ${tables.combos.length} property combinations.
const CharProps kProps[] = {
${formatArray(tables.combos, 4)}
};

// ${tables.blockIndex.length} blocks of ${1 << BLOCK_SHIFT} code points.
const std::uint8_t kBlockIndex[] = {
${formatArray(tables.blockIndex, 24)}
};

// ${tables.blockProps.length >> BLOCK_SHIFT} distinct blocks.
const std::uint8_t kBlockProps[] = {
${formatArray(tables.blockProps, 32)}
};

}  // namespace tavro::text::detail
`;
// Written beside and renamed, so an interrupted run leaves no half file.
writeFileSync(`${output}.tmp`, source);
renameSync(`${output}.tmp`, output);
