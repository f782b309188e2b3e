// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  deleteGridColumn,
  deleteGridRow,
  delimiterForPath,
  emptyGrid,
  normalizeGrid,
  parseDelimited,
  prepareSheet,
  previewDelimited,
  rectangleOf,
  SHEET_SLICE_CHARS,
  serializeDelimited,
  setGridCell,
} from "./codec";

describe("delimiterForPath", () => {
  it.each([
    ["docs/a.tsv", "\t"],
    ["docs/A.TSV", "\t"],
    ["docs/a.csv", ","],
    ["docs/tsv", ","],
    ["docs/a.tsv.txt", ","],
  ])("%s", (path, expected) => {
    expect(delimiterForPath(path)).toBe(expected);
  });
});

describe("parseDelimited", () => {
  it.each<[string, string, string, string[][]]>([
    ["quoted cell with delimiter", 'a,"b,c",d', ",", [["a", "b,c", "d"]]],
    ["doubled quote inside quotes", '"say ""hi""",x', ",", [['say "hi"', "x"]]],
    ["quote not first in field is ordinary", 'ab"c,d"e', ",", [['ab"c', 'd"e']]],
    ["text after closing quote is kept", '"ab"cd,e', ",", [["abcd", "e"]]],
    ["CR LF lines", "a,b\r\nc,d\r\n", ",", [["a", "b"], ["c", "d"]]],
    ["lone CR ends a row", "a\rb", ",", [["a"], ["b"]]],
    ["LF lines, final break adds no row", "a\nb\n", ",", [["a"], ["b"]]],
    ["final delimiter gives an empty cell", "a,b,", ",", [["a", "b", ""]]],
    ["blank line is a row with one empty cell", "a\n\nb", ",", [["a"], [""], ["b"]]],
    ["line breaks inside quotes", '"l1\r\nl2",x', ",", [["l1\r\nl2", "x"]]],
    ["tab delimiter, comma ordinary", "a,b\tc", "\t", [["a,b", "c"]]],
    ["empty text", "", ",", []],
    ["unterminated quotes run to the end", '"abc', ",", [["abc"]]],
    ["empty quoted field", '"",x', ",", [["", "x"]]],
  ])("%s", (_name, text, delimiter, expected) => {
    expect(parseDelimited(text, delimiter)).toEqual(expected);
  });
});

describe("serializeDelimited", () => {
  it.each<[string, string[][], string, string]>([
    ["plain cells", [["a", "b"], ["c", "d"]], ",", "a,b\nc,d"],
    ["quotes doubled and wrapped", [['say "hi"']], ",", '"say ""hi"""'],
    ["delimiter, CR and LF quoted", [["a,b", "c\rd", "e\nf"]], ",", '"a,b","c\rd","e\nf"'],
    ["tab file leaves commas alone", [["a,b", "c\td"]], "\t", 'a,b\t"c\td"'],
    ["a last row of one empty cell ends with a line break", [["a"], [""]], ",", "a\n\n"],
    ["a grid of one empty cell is one empty line", [[""]], ",", "\n"],
    ["an empty middle row needs no final break", [["a"], [""], ["b"]], ",", "a\n\nb"],
  ])("%s", (_name, rows, delimiter, expected) => {
    expect(serializeDelimited(rows, delimiter)).toBe(expected);
  });

  it("round-trips generated cells with delimiters, quotes, tabs, CR and LF", () => {
    const pieces = ["a", ",", '"', "\t", "\r", "\n", "\r\n", " ", "x y", "é", ""];
    let seed = 7;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed;
    };
    for (const delimiter of [",", "\t"]) {
      for (let trial = 0; trial < 2000; trial += 1) {
        const rows = 1 + (next() % 5);
        const cols = 1 + (next() % 4);
        const grid = Array.from({ length: rows }, () =>
          Array.from({ length: cols }, () => {
            let cell = "";
            const len = next() % 5;
            for (let k = 0; k < len; k += 1) cell += pieces[next() % pieces.length];
            return cell;
          }),
        );
        const text = serializeDelimited(grid, delimiter);
        expect(parseDelimited(text, delimiter)).toEqual(grid);
      }
    }
  });
});

describe("prepareSheet", () => {
  // Ragged rows whose quoted cells hold delimiters, quotes and line breaks, in a text long enough
  // that slice ends fall inside quoted cells, between CR and LF, and between rows.
  const ragged = (delimiter: string, trailer: string) => {
    const cells = ["plain", `"with ${delimiter} and ""quotes"""`, '"two\r\nlines"', "", "é"];
    const lines: string[] = [];
    for (let r = 0, size = 0; size < SHEET_SLICE_CHARS * 2.5; r += 1) {
      const line = Array.from({ length: 1 + (r % 4) }, (_, c) => cells[(r + c) % cells.length]).join(delimiter);
      lines.push(line);
      size += line.length + 2;
    }
    return lines.join("\r\n") + trailer;
  };

  it.each([
    ["commas", ",", ""],
    ["tabs, ending in a break", "\t", "\n"],
    ["commas, ending in an empty row", ",", "\n\n"],
    ["an empty text", ",", null],
  ])("reads %s in slices to what reading at once, padding and writing give", async (_name, delimiter, trailer) => {
    const text = trailer === null ? "" : ragged(delimiter, trailer);
    let turns = 0;
    const prepared = await prepareSheet(text, delimiter, async () => {
      turns += 1;
    });
    const rows = normalizeGrid(parseDelimited(text, delimiter));
    expect(prepared.rows).toEqual(rows);
    expect(prepared.text).toBe(serializeDelimited(rows, delimiter));
    if (text.length > SHEET_SLICE_CHARS) expect(turns).toBeGreaterThan(2);
  });
});

describe("rectangleOf", () => {
  it("gives back a rectangle itself and pads anything else into a copy", () => {
    const rectangle = [["a", "b"], ["c", "d"]];
    expect(rectangleOf(rectangle)).toBe(rectangle);
    const ragged = [["a"], ["b", "c"]];
    expect(rectangleOf(ragged)).toEqual([["a", ""], ["b", "c"]]);
    expect(ragged).toEqual([["a"], ["b", "c"]]);
    expect(rectangleOf([])).toEqual([[""]]);
    expect(rectangleOf([[]])).toEqual([[""]]);
  });
});

describe("previewDelimited", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `r${i},v${i}`).join("\n");

  it("stops a 150-row file at 100 rows with truncated", () => {
    const result = previewDelimited(lines(150), ",", 100, 50);
    expect(result.truncated).toBe(true);
    expect(result.rows).toHaveLength(100);
    expect(result.rows[99]).toEqual(["r99", "v99"]);
  });

  it("keeps exactly the row limit without truncation when nothing follows", () => {
    expect(previewDelimited(lines(100) + "\n", ",", 100, 50)).toEqual({
      rows: parseDelimited(lines(100), ","),
      truncated: false,
    });
  });

  it("keeps 50 of 60 columns and sets truncated", () => {
    const row = Array.from({ length: 60 }, (_, i) => `"c${i}"`).join(",");
    const result = previewDelimited(`${row}\nx`, ",", 100, 50);
    expect(result.truncated).toBe(true);
    expect(result.rows[0]).toHaveLength(50);
    expect(result.rows[0][49]).toBe("c49");
    expect(result.rows[1]).toEqual(["x"]);
  });

  it.each<[string, string, string[][]]>([
    ["same as the full parser for ordinary text", 'a,"b,c",d\r\ne,f,', [["a", "b,c", "d"], ["e", "f", ""]]],
    ["quote after a closed quote is ordinary", '"a""b"",c', [['a"b",c']]],
    ["quote after an empty quoted start does not reopen", '""x"y', [['x"y']]],
    ["final quoted empty field is kept", 'a,""', [["a", ""]]],
  ])("%s", (_name, text, expected) => {
    expect(previewDelimited(text, ",", 100, 50)).toEqual({ rows: expected, truncated: false });
  });

  it.each([
    [0, 1],
    [1, 0],
    [1.5, 1],
    [1, Number.NaN],
    [2 ** 60, 1],
    [1, -3],
  ])("rejects limits %s × %s", (rowsLimit, colsLimit) => {
    expect(() => previewDelimited("a", ",", rowsLimit, colsLimit)).toThrow("Invalid preview limits");
  });
});

describe("grid operations", () => {
  it("normalizeGrid pads to the longest row and the minimums", () => {
    expect(normalizeGrid([["a"], ["b", "c", "d"]])).toEqual([
      ["a", "", ""],
      ["b", "c", "d"],
    ]);
    expect(normalizeGrid([], 2, 3)).toEqual(emptyGrid(2, 3));
    expect(normalizeGrid([["a"]], 1, 2)).toEqual([["a", ""]]);
  });

  it("normalizeGrid leaves its input untouched", () => {
    const input = [["a"], ["b", "c"]];
    normalizeGrid(input);
    expect(input).toEqual([["a"], ["b", "c"]]);
  });

  it("emptyGrid defaults to 3 × 3", () => {
    expect(emptyGrid()).toEqual([
      ["", "", ""],
      ["", "", ""],
      ["", "", ""],
    ]);
  });

  it("setGridCell grows the grid to include the cell", () => {
    expect(setGridCell([["a", "b"]], 2, 3, "z")).toEqual([
      ["a", "b", "", ""],
      ["", "", "", ""],
      ["", "", "", "z"],
    ]);
    const base = [["a", "b"]];
    expect(setGridCell(base, 0, 1, "q")).toEqual([["a", "q"]]);
    expect(base).toEqual([["a", "b"]]);
  });

  it.each<[string, string[][], number, string[][]]>([
    ["only row of four columns becomes one empty row", [["a", "b", "c", "d"]], 0, [["", "", "", ""]]],
    ["middle row removed", [["a"], ["b"], ["c"]], 1, [["a"], ["c"]]],
    ["index past the end changes nothing", [["a"], ["b"]], 5, [["a"], ["b"]]],
    ["negative index changes nothing", [["a"], ["b"]], -1, [["a"], ["b"]]],
    ["ragged rows normalised first", [["a", "b"], ["c"]], 0, [["c", ""]]],
  ])("deleteGridRow: %s", (_name, grid, index, expected) => {
    expect(deleteGridRow(grid, index)).toEqual(expected);
  });

  it.each<[string, string[][], number, string[][]]>([
    ["only column becomes one empty column", [["a"], ["b"], ["c"]], 0, [[""], [""], [""]]],
    ["column removed from every row", [["a", "b", "c"], ["d", "e"]], 1, [["a", "c"], ["d", ""]]],
    ["index outside changes nothing", [["a", "b"]], 2, [["a", "b"]]],
    ["negative index changes nothing", [["a", "b"]], -1, [["a", "b"]]],
  ])("deleteGridColumn: %s", (_name, grid, index, expected) => {
    expect(deleteGridColumn(grid, index)).toEqual(expected);
  });
});
