// The players document repeats its "player" key; the page's parser must
// keep every pair, in order, where JSON.parse keeps only the last.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { OrderedObject, parseOrderedJson } from '../../web/js/ordered-json.js';

test('repeated keys are all kept, in document order', () => {
  const text = '{"result":[{"player":{"name":"ANN","id":"0"},"player":{"name":"BOB","id":"1"},' +
    '"other":"x","player":{"name":"CY","id":"2"}}]}';
  const players = parseOrderedJson(text).get('result')[0];
  assert.ok(players instanceof OrderedObject);
  assert.deepEqual(players.all('player').map((p) => p.get('name')), ['ANN', 'BOB', 'CY']);
  assert.deepEqual(players.entries.map(([k]) => k), ['player', 'player', 'other', 'player']);
  assert.equal(players.get('player').get('id'), '0', 'get answers the first pair');
  assert.equal(Object.keys(JSON.parse(text).result[0]).length, 2, 'what JSON.parse would have lost');
});

test('values of every JSON kind survive', () => {
  const doc = parseOrderedJson(' { "s" : "a\\"b\\\\c\\u00e9\\n\\ud83c\\udca1" , "n":-12.5e1, "t":true,' +
    ' "f":false, "z":null, "a":[ 1 , [] , {} ], "e":{} } ');
  assert.equal(doc.get('s'), 'a"b\\c\u00e9\n\u{1F0A1}');
  assert.equal(doc.get('n'), -125);
  assert.equal(doc.get('t'), true);
  assert.equal(doc.get('f'), false);
  assert.equal(doc.get('z'), null);
  assert.ok(doc.has('z'));
  assert.equal(doc.get('a')[0], 1);
  assert.deepEqual(doc.get('a')[1], []);
  assert.deepEqual(doc.get('a')[2].entries, []);
  assert.deepEqual(doc.get('e').entries, []);
  assert.equal(doc.get('missing'), undefined);
});

test('what is not JSON is refused', () => {
  for (const bad of ['', '{', '{"a"}', '{"a":1,}', '[1 2]', '"open', '{"a":01}', 'tru', '{"a":1} x', '"\\x"',
    '{a:1}', '"tab\there"']) {
    assert.throws(() => parseOrderedJson(bad), SyntaxError, JSON.stringify(bad));
  }
});
