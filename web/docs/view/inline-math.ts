// Where single dollar signs open and close inline maths, by the rule the common academic converters
// use: an opening "$" is followed by a character that is not white space; the first "$" after it
// closes the formula when it follows a character that is not white space and is not followed by a
// digit, and otherwise the opening "$" is a dollar sign. So "$5 and $10" is text while "$x$" and
// "$a+b$" are maths. A backslash escapes the next character, runs of "$$" (display maths) are
// neither, and inline maths never spans a line break.

/** One inline formula: `from` is its opening "$", `to` the index just after its closing "$". */
export interface InlineMathSpan {
  from: number;
  to: number;
}

/** The inline formulas of `text` and the single dollar signs that are plain text. */
export interface DollarScan {
  spans: InlineMathSpan[];
  lone: number[];
}

const SPACE = /\s/;
const DIGIT = /[0-9]/;

/**
 * The closing "$" of a formula whose body starts at `from`: the first unescaped "$" after it, when
 * that one follows a character that is not white space and is not followed by a digit; -1 otherwise
 * (also when the line ends first).
 */
function closingDollar(text: string, from: number): number {
  for (let j = from; j < text.length; j += 1) {
    const ch = text[j];
    if (ch === '\n') return -1;
    if (ch === '\\') {
      j += 1;
      continue;
    }
    if (ch !== '$') continue;
    return SPACE.test(text[j - 1]) || DIGIT.test(text[j + 1] ?? '') ? -1 : j;
  }
  return -1;
}

/** Reads `text` (one line or more) left to right by the rule above. */
export function scanDollars(text: string): DollarScan {
  const spans: InlineMathSpan[] = [];
  const lone: number[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '\\') {
      i += 2;
      continue;
    }
    if (ch !== '$') {
      i += 1;
      continue;
    }
    if (text[i + 1] === '$') {
      while (text[i] === '$') i += 1;
      continue;
    }
    const close = i + 1 < text.length && !SPACE.test(text[i + 1]) ? closingDollar(text, i + 1) : -1;
    if (close < 0) {
      lone.push(i);
      i += 1;
      continue;
    }
    spans.push({ from: i, to: close + 1 });
    i = close + 1;
  }
  return { spans, lone };
}
