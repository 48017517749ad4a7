"""Text rules the stand-in engine applies on request.

Fields of a request: "numbers" (numbers as digits), "fillers" (drop filler
sounds), "symbols" (spoken symbols), "corrections" (list of {"wrong", "right",
"count"}). Returns the text and the counts of each rule applied.
"""

import re

FILLERS = {"um", "umm", "uh", "uhh", "er", "erm", "ah", "hmm", "mm"}

SYMBOLS = [
    ("question mark", "?"), ("exclamation mark", "!"), ("exclamation point", "!"),
    ("full stop", "."), ("period", "."), ("comma", ","), ("semicolon", ";"), ("colon", ":"),
    ("open parenthesis", "("), ("close parenthesis", ")"), ("open paren", "("), ("close paren", ")"),
    ("open bracket", "["), ("close bracket", "]"), ("open brace", "{"), ("close brace", "}"),
    ("new line", "\x01"), ("underscore", "_"), ("hyphen", "-"), ("dash", "-"), ("slash", "/"),
    ("backslash", "\\"), ("at sign", "@"), ("hash sign", "#"), ("equals sign", "="), ("plus sign", "+"),
    ("asterisk", "*"), ("ampersand", "&"), ("percent sign", "%"), ("dollar sign", "$"),
]
ATTACH_LEFT = set(".,;:?!)]}")
ATTACH_RIGHT = set("([{")

UNITS = {
    "zero": 0, "one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7,
    "eight": 8, "nine": 9, "ten": 10, "eleven": 11, "twelve": 12, "thirteen": 13,
    "fourteen": 14, "fifteen": 15, "sixteen": 16, "seventeen": 17, "eighteen": 18, "nineteen": 19,
}
TENS = {"twenty": 20, "thirty": 30, "forty": 40, "fifty": 50, "sixty": 60, "seventy": 70, "eighty": 80, "ninety": 90}
SCALES = {"hundred": 100, "thousand": 1000, "million": 1000000}

WORD = re.compile(r"\S+")


def apply(text, request):
    counts = {"numbers": 0, "fillers": 0, "corrections": 0, "symbols": 0}
    if request.get("fillers") is True:
        text, counts["fillers"] = remove_fillers(text)
    if request.get("numbers") is True:
        text, counts["numbers"] = numbers_as_digits(text)
    if request.get("symbols") is True:
        text, counts["symbols"] = spoken_symbols(text)
    corrections = request.get("corrections")
    if isinstance(corrections, list):
        text, counts["corrections"] = apply_corrections(text, corrections)
    return text, counts


def punctuate(text):
    text = text.strip()
    if not text:
        return text
    text = text[0].upper() + text[1:]
    return text if text[-1] in ".?!" else text + "."


def bare(word):
    return re.sub(r"[^\w']", "", word).lower()


def remove_fillers(text):
    kept, removed = [], 0
    for word in text.split():
        if bare(word) in FILLERS:
            removed += 1
            continue
        kept.append(word)
    return " ".join(kept), removed


def numbers_as_digits(text):
    words = text.split()
    out, count, index = [], 0, 0
    while index < len(words):
        value, used = read_number(words, index)
        if used == 0:
            out.append(words[index])
            index += 1
            continue
        trailing = re.sub(r"^[\w'-]+", "", words[index + used - 1])
        out.append(str(value) + trailing)
        count += 1
        index += used
    return " ".join(out), count


def read_number(words, start):
    """Longest run of number words from start: (value, words used)."""
    total, current, used, seen = 0, 0, 0, False
    index = start
    while index < len(words):
        word = bare(words[index])
        if word == "and" and seen and index + 1 < len(words) and bare(words[index + 1]) in {**UNITS, **TENS}:
            index += 1
            continue
        parts = word.split("-") if "-" in word else [word]
        if not all(p in UNITS or p in TENS or p in SCALES for p in parts):
            break
        for part in parts:
            if part in UNITS:
                current += UNITS[part]
            elif part in TENS:
                current += TENS[part]
            elif part == "hundred":
                current = max(current, 1) * 100
            else:
                total += max(current, 1) * SCALES[part]
                current = 0
        seen = True
        index += 1
        used = index - start
        if re.search(r"[^\w'-]$", words[index - 1]):
            break
    if not seen:
        return 0, 0
    return total + current, used


def spoken_symbols(text):
    count = 0
    for phrase, symbol in SYMBOLS:
        pattern = re.compile(r"(?<![\w])" + re.escape(phrase) + r"(?![\w])", re.IGNORECASE)
        text, n = pattern.subn("\0" + symbol + "\0", text)
        count += n
    if count == 0:
        return text, 0
    pieces = [p for p in re.split(r"\s*\0\s*", text)]
    result = ""
    for index, piece in enumerate(pieces):
        if index % 2 == 0:
            result = join_piece(result, piece.strip())
        else:
            if piece in ATTACH_LEFT or piece == "\x01":
                result = result.rstrip(" ") + piece
            elif piece in ATTACH_RIGHT:
                result = join_piece(result, piece) if result else piece
                result += "\0"
            else:
                result = join_piece(result, piece)
    return result.replace("\0", "").replace("\x01 ", "\n").replace("\x01", "\n"), count


def join_piece(result, piece):
    if not piece:
        return result
    if not result or result.endswith("\0") or result.endswith("\x01"):
        return result + piece
    if piece[0] in ATTACH_LEFT:
        return result + piece
    return result + " " + piece


def apply_corrections(text, corrections):
    count = 0
    for entry in corrections:
        if not isinstance(entry, dict):
            continue
        wrong, right = entry.get("wrong"), entry.get("right")
        if not isinstance(wrong, str) or not isinstance(right, str) or not wrong.strip():
            continue
        pattern = re.compile(r"(?<!\w)" + re.escape(wrong) + r"(?!\w)", re.IGNORECASE)
        text, n = pattern.subn(lambda _m: right, text)
        count += n
    return text, count
