// JSON as the server writes it: an object may repeat a key (the players
// document holds one "player" pair per seat), and JSON.parse would keep only
// the last. Objects become OrderedObject, which keeps every pair in order.

export class OrderedObject {
  constructor(entries = []) {
    this.entries = entries; // [[key, value], ...] in document order
  }
  get(key) {
    const pair = this.entries.find(([k]) => k === key);
    return pair ? pair[1] : undefined;
  }
  all(key) {
    return this.entries.filter(([k]) => k === key).map(([, v]) => v);
  }
  has(key) {
    return this.entries.some(([k]) => k === key);
  }
}

export function parseOrderedJson(text) {
  const parser = new Parser(String(text));
  parser.space();
  const value = parser.value();
  parser.space();
  if (parser.at < parser.text.length) parser.fail('unexpected text after the value');
  return value;
}

const ESCAPES = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };

class Parser {
  constructor(text) {
    this.text = text;
    this.at = 0;
  }
  fail(why) {
    throw new SyntaxError(`Bad JSON at ${this.at}: ${why}`);
  }
  space() {
    while (this.at < this.text.length && ' \t\r\n'.includes(this.text[this.at])) this.at++;
  }
  expect(char) {
    if (this.text[this.at] !== char) this.fail(`expected '${char}'`);
    this.at++;
  }
  value() {
    const c = this.text[this.at];
    if (c === '{') return this.object();
    if (c === '[') return this.array();
    if (c === '"') return this.string();
    if (c === '-' || (c >= '0' && c <= '9')) return this.number();
    for (const [word, value] of [['true', true], ['false', false], ['null', null]]) {
      if (this.text.startsWith(word, this.at)) {
        this.at += word.length;
        return value;
      }
    }
    return this.fail('expected a value');
  }
  object() {
    this.expect('{');
    const entries = [];
    this.space();
    if (this.text[this.at] === '}') {
      this.at++;
      return new OrderedObject(entries);
    }
    for (;;) {
      this.space();
      if (this.text[this.at] !== '"') this.fail('expected a key');
      const key = this.string();
      this.space();
      this.expect(':');
      this.space();
      entries.push([key, this.value()]);
      this.space();
      if (this.text[this.at] === ',') {
        this.at++;
        continue;
      }
      this.expect('}');
      return new OrderedObject(entries);
    }
  }
  array() {
    this.expect('[');
    const items = [];
    this.space();
    if (this.text[this.at] === ']') {
      this.at++;
      return items;
    }
    for (;;) {
      this.space();
      items.push(this.value());
      this.space();
      if (this.text[this.at] === ',') {
        this.at++;
        continue;
      }
      this.expect(']');
      return items;
    }
  }
  string() {
    this.expect('"');
    let out = '';
    for (;;) {
      if (this.at >= this.text.length) this.fail('unterminated string');
      const c = this.text[this.at++];
      if (c === '"') return out;
      if (c < ' ') this.fail('control character in string');
      if (c !== '\\') {
        out += c;
        continue;
      }
      const e = this.text[this.at++];
      if (e === 'u') {
        const hex = this.text.slice(this.at, this.at + 4);
        if (!/^[0-9a-fA-F]{4}$/.test(hex)) this.fail('bad \\u escape');
        out += String.fromCharCode(parseInt(hex, 16)); // surrogate pairs join in the string
        this.at += 4;
      } else if (e in ESCAPES) {
        out += ESCAPES[e];
      } else {
        this.fail('bad escape');
      }
    }
  }
  number() {
    const match = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(this.text.slice(this.at));
    if (!match) this.fail('bad number');
    this.at += match[0].length;
    return Number(match[0]);
  }
}
