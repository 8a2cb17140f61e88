#!/usr/bin/env python3
"""Every name the program reads from a definition file is one its shipped schema declares. A definition
file is checked against its schema (data/def/schema/<Ident>.def) before anything reads it, so a record or
field the schema lacks can never reach the code that reads it: a user who writes it gets "Unknown
record/field" and no target.

The check walks src/ for the reads of definition trees: `findField`, `defGetText`, `defGetIdent`,
`defGetNumber`, `defGetInteger`, `defForEachRecord` and a record's name compared with `strcmp`, and every
function or lambda that hands its own parameter on to one of them as the tree or the name (found by
itself, so a new helper needs no entry).
Each read with a name written in the code is matched with its schema: records read with defForEachRecord
must be declared as records, fields read with defGet* as fields, and what is read from a tree's root must
be declared at the schema's root. Which schema a tree holds is told by tools/check-def-names.map, per
file and tree expression; a read whose tree the map does not name fails the check, as does an entry of
the map that no read uses.

    tools/check-def-names.py                 # the reads, then what is wrong; exit code 1 when anything is
    tools/check-def-names.py --root DIR --map FILE --schemas DIR
"""

import argparse
import os
import re
import sys

from allow_list import report

BASE_READS = {
    "findField": "any",
    "defGetText": "field",
    "defGetIdent": "field",
    "defGetNumber": "field",
    "defGetInteger": "field",
    "defForEachRecord": "record",
}
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_cast",
            "reinterpret_cast", "const_cast", "dynamic_cast", "requires", "noexcept"}
IDENT = re.compile(r"[A-Za-z_]\w*")
RECORD_NAME_COMPARED = re.compile(r"strcmp\s*\(\s*([\w.]+(?:->\w+)*)\s*(?:\.|->)\s*getRecordName\s*\([^()]*\)\s*,"
                                  r"\s*([^()]+?)\s*\)")


# ----------------------------------------------------------------------------------------------- schemas


class SchemaRecord:
    def __init__(self):
        self.records = {}
        self.fields = set()
        self.root_records = False  # "Record = Root;": the root's records hold here too


def schema_tokens(text):
    tokens = []
    position = 0
    pattern = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\]|\\.)*"|[A-Za-z_][\w.]*|[0-9][0-9A-Fa-fxXhH.]*|.',
                         re.S)
    while position < len(text):
        match = pattern.match(text, position)
        token = match.group(0)
        position = match.end()
        if token.isspace() or token.startswith("//") or token.startswith("/*"):
            continue
        tokens.append(token)
    return tokens


def parse_definition(text):
    """The definition file as nested lists: ("record", name, children) and ("field", name, values)."""
    tokens = schema_tokens(text)
    at = 0

    def body(until):
        nonlocal at
        items = []
        while at < len(tokens) and tokens[at] != until:
            name = tokens[at]
            at += 1
            if at < len(tokens) and tokens[at] == "{":
                at += 1
                items.append(("record", name, body("}")))
                at += 1
            elif at < len(tokens) and tokens[at] == "=":
                at += 1
                values = []
                while at < len(tokens) and tokens[at] != ";":
                    if tokens[at] != ",":
                        values.append(tokens[at].strip('"'))
                    at += 1
                at += 1
                items.append(("field", name, values))
            else:
                at += 1
        return items

    return body(None)


def build_schema(items):
    record = SchemaRecord()
    for kind, name, content in items:
        if kind == "field" and name == "Record" and content == ["Root"]:
            record.root_records = True
            continue
        if kind != "record":
            continue
        declared = next((values[0] for k, n, values in content if k == "field" and n == "Name" and values), None)
        if declared is None:
            continue
        if name == "Field":
            record.fields.add(declared)
        elif name == "Record":
            record.records[declared] = build_schema(content)
    return record


def read_schemas(folder):
    schemas = {}
    for file in sorted(os.listdir(folder)):
        if file.endswith(".def"):
            with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as handle:
                schemas[file[:-4]] = build_schema(parse_definition(handle.read()))
    return schemas


def declared(schema, name, kind, at_root):
    """Whether the schema declares the name as the kind (record, field or either), at its root or anywhere."""
    def here(record):
        records = dict(schema.records, **record.records) if record.root_records else record.records
        return (kind != "field" and name in records) or (kind != "record" and name in record.fields)

    if at_root:
        return here(schema)
    pending = [schema]
    seen = set()
    while pending:
        record = pending.pop()
        if id(record) in seen:
            continue
        seen.add(id(record))
        if here(record):
            return True
        pending.extend(record.records.values())
    return False


# ---------------------------------------------------------------------------------------------- sources


def quoted_end(text, i):
    """The position of the quote that closes the string or character literal opening at i."""
    j = i + 1
    while j < len(text) and text[j] != text[i]:
        j += 2 if text[j] == "\\" else 1
    return j


def strip_comments(text):
    """The text with comments blanked (line breaks kept) and string literals left as they are."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            if c == '"' and i > 0 and text[i - 1] == "R":
                match = re.match(r'"([^(]*)\(', text[i:])
                if match:
                    end = text.find(")" + match.group(1) + '"', i)
                    end = n if end < 0 else end + len(match.group(1)) + 2
                    out.append(text[i:end])
                    i = end
                    continue
            j = quoted_end(text, i)
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, start, opening, closing):
    """The position just after the bracket that closes the one at start."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = quoted_end(text, i) + 1
            continue
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def split_arguments(inner):
    parts = []
    depth = 0
    current = []
    i = 0
    while i < len(inner):
        c = inner[i]
        if c in "\"'":
            j = quoted_end(inner, i)
            current.append(inner[i:j + 1])
            i = j + 1
            continue
        if c in "([{<" and not (c == "<" and not re.search(r"\w$", "".join(current))):
            depth += 1
        elif c in ")]}>" and depth > 0 and not (c == ">" and "".join(current).endswith("-")):
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    if "".join(current).strip():
        parts.append("".join(current).strip())
    return parts


class Function:
    """A function or lambda body: its name, its parameter names in order and where its body lies."""

    def __init__(self, name, parameters, start, end, lambda_scope, local, qualifier=None):
        self.name = name
        self.qualifier = qualifier  # the class of a member function defined outside it
        self.parameters = parameters
        self.start = start
        self.end = end
        self.lambda_scope = lambda_scope  # the enclosing body a lambda's name is seen in
        self.local = local  # only this file can call it


def parameter_names(text):
    """The parameters' names, and how many of them have no default."""
    names = []
    required = 0
    for part in split_arguments(text):
        declaration, defaulted, _ = part.partition("=")
        found = IDENT.findall(declaration)
        if found == ["void"]:
            continue
        names.append(found[-1] if found else "")
        if not defaulted and not declaration.strip().endswith("..."):
            required = len(names)
    return names, required


def functions_of(text):
    """Every function and lambda body of the (comment-free) text."""
    found = []
    anonymous = []
    for match in re.finditer(r"\bnamespace\s*\{", text):
        anonymous.append((match.end(), matching(text, match.end() - 1, "{", "}")))
    classes = []
    for match in re.finditer(r"\b(?:class|struct)\s+(\w+)[^;{}()]*\{", text):
        classes.append((match.end(), matching(text, match.end() - 1, "{", "}"), match.group(1)))
    for match in re.finditer(r"\{", text):
        brace = match.start()
        before = text[max(0, brace - 800):brace].rstrip()
        if not before.endswith((")", "const", "noexcept", "override", "mutable", "final", ">", "&", "*")) and \
                not re.search(r"->\s*[\w:]+$", before):
            continue
        # Specifiers between the parameter list and the body.
        while True:
            trimmed = re.sub(r"(\bconst|\bnoexcept|\boverride|\bmutable|\bfinal|->\s*[\w:<>,\s*&]+?)\s*$", "",
                             before).rstrip()
            if trimmed == before:
                break
            before = trimmed
        if not before.endswith(")"):
            continue
        depth = 0
        i = len(before) - 1
        while i >= 0:
            if before[i] == ")":
                depth += 1
            elif before[i] == "(":
                depth -= 1
                if depth == 0:
                    break
            i -= 1
        if i < 0:
            continue
        parameters, required = parameter_names(before[i + 1:-1])
        head = before[:i].rstrip()
        end = matching(text, brace, "{", "}")
        if head.endswith("]"):
            opening = head.rfind("[")
            name_match = re.search(r"(\w+)\s*=\s*$", head[:opening])
            name = name_match.group(1) if name_match else None
            found.append(Function(name, parameters, brace, end, True, True))
            found[-1].required = required
            continue
        name_match = re.search(r"([\w:~]+)$", head)
        if not name_match:
            continue
        qualified = name_match.group(1)
        name = qualified.split("::")[-1]
        if name in KEYWORDS or not IDENT.fullmatch(name):
            continue
        local = any(start <= brace < stop for start, stop in anonymous) or bool(
            re.search(r"\bstatic\b[^;{}]*$", head[:name_match.start()]))
        qualifier = qualified.split("::")[-2] if "::" in qualified else None
        if qualifier is None:
            around = [c for c in classes if c[0] <= brace < c[1]]
            if around:
                qualifier = max(around, key=lambda c: c[0])[2]
        found.append(Function(name, parameters, brace, end, False, local and qualifier is None, qualifier))
        found[-1].required = required
    return found


def innermost(functions, position):
    inside = [f for f in functions if f.start < position < f.end]
    return sorted(inside, key=lambda f: f.end - f.start)


def base_name(expression):
    """The variable a tree or record expression stands for: *cpuDef_ -> cpuDef_, tree.get() -> tree."""
    expression = expression.strip()
    while True:
        before = expression
        expression = re.sub(r"^[*&]\s*", "", expression).strip()
        if expression.startswith("(") and matching(expression, 0, "(", ")") == len(expression):
            expression = expression[1:-1].strip()
        expression = re.sub(r"(\.get\(\)|->get\(\))$", "", expression)
        if expression == before:
            return re.sub(r"\s+", "", expression)


class Read:
    """One read of a definition tree: where it stands and what it reads."""

    def __init__(self, file, line, tree, record, name, kind):
        self.file = file
        self.line = line
        self.tree = tree  # (file of the expression, expression)
        self.record = record
        self.name = name
        self.kind = kind
        self.dynamic = None


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def call_sites(text, name, member):
    """(argument text, position) of every call of the name in the text, definitions left out."""
    for match in re.finditer(r"(?<![\w:])" + re.escape(name) + r"\s*\(", text):
        window = text[max(0, match.start() - 200):match.start()]
        before = window.rstrip()
        if not member and (before.endswith(".") or before.endswith("->")):
            continue
        if declaration_before(window):
            continue  # a declaration or definition: a type stands before the name
        opening = match.end() - 1
        closing = matching(text, opening, "(", ")")
        target = None
        if before.endswith(".") or before.endswith("->"):
            object_match = re.search(r"(\w+)\s*(\(\s*\))?\s*(\.|->)$", before)
            target = object_match.group(1) if object_match else ""
        yield split_arguments(text[opening + 1:closing - 1]), match.start(), target


def declaration_before(window):
    """Whether the text before a name ends in a type, so that the name is declared there, not called."""
    word = re.search(r"(\w+)\s+$", window)
    if word:
        return word.group(1) not in ("return", "else", "case", "new", "throw", "co_return", "and", "or", "not", "do")
    return bool(re.search(r"([\w>]\s*[*&]|[^-]>)\s+$", window)) and not re.search(r"(&&|\|\|)\s*$", window)


def declares(texts, qualifier, name):
    """Whether some file declares the variable or accessor of that name with the class as its type."""
    pattern = re.compile(r"\b" + re.escape(qualifier) + r"\b\s*>?\s*(const\s*)?[&*]*\s*(const\s*)?\b" +
                         re.escape(name) + r"\b")
    made = re.compile(r"\b" + re.escape(name) + r"\s*=\s*(?:(?:dynamic|static)_cast\s*<\s*|new\s+|std::make_unique\s*<\s*)" +
                      re.escape(qualifier) + r"\b")
    return any(qualifier in text and name in text and (pattern.search(text) or made.search(text))
               for text in texts.values())


def member_call_sites(text):
    for match in re.finditer(r"(\.|->)\s*findField\s*\(", text):
        opening = match.end() - 1
        closing = matching(text, opening, "(", ")")
        # The object expression before the member access.
        i = match.start() - 1
        depth = 0
        while i >= 0:
            c = text[i]
            if c in ")]":
                depth += 1
            elif c in "([":
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and not (c.isalnum() or c in "_.>-*"):
                break
            elif depth == 0 and c == ">" and text[i - 1] != "-":
                break
            i -= 1
        yield text[i + 1:match.start()].strip(), split_arguments(text[opening + 1:closing - 1]), match.start()


CALLERS = {}


def callers_of(function, path, files, texts):
    key = (function.qualifier, function.name, path)
    if key not in CALLERS:
        CALLERS[key] = find_callers(function, path, files, texts)
    return CALLERS[key]


def find_callers(function, path, files, texts):
    """The files that can call a function of the program: for a member function those that name its class,
    for a free function those that include a header declaring it, and its own file."""
    if function.qualifier:
        pattern = re.compile(r"\b" + re.escape(function.qualifier) + r"\b")
        return [other for other in files
                if other == path or (function.qualifier in texts[other] and pattern.search(texts[other]))]
    declaration = re.compile(r"\b" + re.escape(function.name) + r"\s*\(")
    headers = [os.path.basename(other) for other in files if other.endswith((".h", ".hpp"))
               and function.name in texts[other] and declaration.search(texts[other])]
    headers = set(headers)
    return [other for other in files
            if other == path or os.path.basename(other) in headers or includes_of(other, files, texts) & headers]


INCLUDES = {}
BY_NAME = {}


def includes_of(path, files, texts):
    """The file names of the headers a file includes, directly or through other headers of src/."""
    if path in INCLUDES:
        return INCLUDES[path]
    if not BY_NAME:
        for other in files:
            BY_NAME.setdefault(os.path.basename(other), other)
    by_name = BY_NAME
    found = set()
    pending = [path]
    while pending:
        current = pending.pop()
        for name in re.findall(r'#\s*include\s*"([^"]+)"', texts[current]):
            name = os.path.basename(name)
            if name not in found:
                found.add(name)
                if name in by_name:
                    pending.append(by_name[name])
    INCLUDES[path] = found
    return found


def literal(expression):
    match = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', expression.strip())
    return match.group(1) if match else None


def collect(root, files):
    """The reads with a name in the code, and the reads whose name or tree could not be told."""
    texts = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as handle:
            texts[path] = handle.read()
        # Most files read no definition and hand nothing on: only those that may are read closely.
        if re.search(r"DefTree|DefHandle|DefComp|def[A-Z]\w*\(|findField", texts[path]):
            texts[path] = strip_comments(texts[path])

    class Functions(dict):
        def __missing__(self, path):
            self[path] = functions_of(texts[path])
            return self[path]

    functions = Functions()
    relative = {path: os.path.relpath(path, root) for path in files}

    # A pending read: the file and position of the call, the tree (the file its expression stands in, and
    # the expression), the record and the name as the call writes them. A tree, record or name that is a
    # parameter of the function around the call is handed on to that function's callers.
    pending = []
    for path in files:
        text = texts[path]
        for name, kind in BASE_READS.items():
            if name == "findField":
                continue
            for arguments, position, _ in call_sites(text, name, False):
                if len(arguments) >= 3:
                    pending.append((path, position, (path, arguments[0]), arguments[1], (path, arguments[2]),
                                    kind, ()))
        for tree, arguments, position in member_call_sites(text):
            if len(arguments) == 2:
                pending.append((path, position, (path, tree), arguments[0], (path, arguments[1]), "any", ()))
        # A record found by comparing its name, as a walk over a record's children does.
        for match in RECORD_NAME_COMPARED.finditer(text):
            pending.append((path, match.start(), (path, match.group(1)), "", (path, match.group(2)), "record", ()))

    reads = []
    unresolved = []
    seen = set()
    while pending:
        path, position, tree, record, name, kind, via = pending.pop()
        key = (path, position, tree, record, name)
        if key in seen:
            continue
        seen.add(key)
        text = texts[path]
        enclosing = innermost(functions[path], position)
        if enclosing and enclosing[0].name in BASE_READS and not enclosing[0].lambda_scope:
            continue  # inside the read functions themselves
        if base_name(tree[1]) in ("nullptr", "0", "NULL") or name[1].strip() in ("nullptr", "NULL"):
            continue  # no tree, or every record whatever its name
        name_text = literal(name[1])
        name_base = None if name_text is not None else re.sub(r"\.c_str\(\)$", "", name[1].strip())
        # What the call writes as a parameter of a function around it comes from that function's callers.
        values = {"tree": base_name(tree[1]) if tree[0] == path else None, "record": base_name(record),
                  "name": name_base if name[0] == path else None}
        slots = {}
        for function in enclosing:
            for role, value in values.items():
                if value and role not in slots and value in function.parameters:
                    slots[role] = (function, function.parameters.index(value))
        handing = [slots[role][0] for role in ("tree", "name") if role in slots]
        def stands_here():
            read = Read(relative[path], line_of(text, position), (relative[tree[0]], base_name(tree[1])),
                        base_name(record), name_text, kind)
            read.dynamic = None if name_text is not None else (relative[name[0]], name_base)
            read.via = via
            # The function the tree expression stands in, for a map entry that names it.
            named = [f.name for f in innermost(functions[tree[0]], position if tree[0] == path else -1)
                     if f.name and not f.lambda_scope]
            read.function = named[0] if named else None
            reads.append(read)

        if not handing:
            stands_here()
            continue
        # The innermost function that hands something on reads for its callers: its calls are reads in turn.
        owner = min(handing, key=lambda f: f.end - f.start)
        slots = {role: slot[1] for role, slot in slots.items() if slot[0] is owner}
        if owner.name is None:
            unresolved.append((relative[path], line_of(text, position),
                               f"a lambda without a name hands on {name[1]}"))
            continue
        if owner.lambda_scope:
            around = [f for f in innermost(functions[path], owner.start) if f is not owner and f.end > owner.end]
            candidates = [(path, owner.end, around[0].end if around else len(text))]
        elif owner.local:
            candidates = [(path, 0, len(text))]
        else:
            candidates = [(other, 0, len(texts[other])) for other in callers_of(owner, path, files, texts)]
        handed = 0
        for other, low, high in candidates:
            for arguments, call, target in call_sites(texts[other], owner.name, not owner.lambda_scope):
                if not low <= call < high or (other == path and owner.start <= call < owner.end):
                    continue
                if target is not None and owner.qualifier and not declares(texts, owner.qualifier, target):
                    continue  # a function of the same name of another class
                if not owner.required <= len(arguments) <= len(owner.parameters):
                    continue  # another function of the same name

                def argument(role):
                    index = slots[role]
                    return arguments[index] if index < len(arguments) else None

                new_tree = (other, argument("tree")) if "tree" in slots else tree
                new_record = argument("record") if "record" in slots else record
                new_name = (other, argument("name")) if "name" in slots else name
                if None in (new_tree[1], new_record, new_name[1]):
                    continue
                pending.append((other, call, new_tree, new_record, new_name, kind,
                                via + (f"{owner.name} ({relative[path]}:{line_of(text, owner.start)})",)))
                handed += 1
        if handed == 0:
            # No call of the function is found (it is called through an interface, or not at all): the read
            # stands where it is written, and the map names its tree there.
            stands_here()
    return reads, unresolved


# -------------------------------------------------------------------------------------------------- map


def read_map(path):
    """The map's lines, each a file of src/ and what it reads:

        <file> <tree>=<schema>[+<schema>] ...   the tree holds definitions of these schemas (a tree that
                                                 may hold either names what both declare)
        none <file> <tree> <reason>             no shipped schema holds the tree; the reason says why
        names <file> <expression> <name> ...    the names a name expression of the code stands for

    A tree is the expression the code writes for it, as "cpuDef_" or "target->uiDef()"; "<tree>@<function>"
    names it within one function only, where a file gives the same name to trees of two schemas."""
    trees = {}
    dynamic = {}
    problems = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "names" and len(words) >= 4:
                dynamic[(words[1], words[2])] = words[3:]
            elif words[0] == "none" and len(words) >= 4:
                trees[(words[1], words[2])] = " ".join(words[3:])
            elif len(words) >= 2 and all("=" in word for word in words[1:]):
                for word in words[1:]:
                    expression, _, schemas = word.rpartition("=")
                    trees[(words[0], expression)] = schemas.split("+")
            else:
                problems.append(f"{os.path.basename(path)}:{number}: cannot read the line")
    return trees, dynamic, problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here), help="the tree whose src/ is read")
    parser.add_argument("--map", help="the map of trees (default: tools/check-def-names.map of the root)")
    parser.add_argument("--schemas", help="the schemas (default: data/def/schema of the root)")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    map_path = arguments.map or os.path.join(root, "tools", "check-def-names.map")
    schema_folder = arguments.schemas or os.path.join(root, "data", "def", "schema")

    schemas = read_schemas(schema_folder)
    trees, dynamic, problems = read_map(map_path)
    files = []
    for folder, dirs, names in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for file in sorted(names):
            path = os.path.join(folder, file)
            # The reader of the schemas reads the words of the schema language itself.
            if re.match(r"src/core/Def\w*\.(h|cpp)$", os.path.relpath(path, root)):
                continue
            if file.endswith((".h", ".hpp", ".cpp")):
                files.append(path)
    reads, unresolved = collect(root, files)
    for file, line, what in unresolved:
        problems.append(f"{file}:{line}: {what}")

    used = set()
    checked = 0
    for read in sorted(reads, key=lambda r: (r.file, r.line, r.name or "")):
        where = f"{read.file}:{read.line}"
        if read.via:
            where += f" (through {', '.join(reversed(read.via))})"
        file, expression = read.tree
        key = (file, f"{expression}@{read.function}") if (file, f"{expression}@{read.function}") in trees \
            else read.tree
        target = trees.get(key)
        if target is None:
            problems.append(f"UNKNOWN TREE: {where}: {expression} (in {file}) is read for "
                            f"{read.name or read.dynamic[1]}: name its schema in the map, or why none holds it")
            continue
        used.add(key)
        if isinstance(target, str):
            continue
        names = [read.name]
        if read.name is None:
            names = dynamic.get(read.dynamic)
            if names is None:
                problems.append(f"UNKNOWN NAME: {where}: the name {read.dynamic[1]} (in {read.dynamic[0]}) read "
                                f"from {expression} is not written in the code: name the names it stands for in "
                                "the map")
                continue
            used.add(read.dynamic)
        at_root = "getRoot()" in read.record or read.record == "root"
        for schema_name in target:
            schema = schemas.get(schema_name)
            if schema is None:
                problems.append(f"NO SCHEMA: {where}: the map names {schema_name}, which is not shipped")
                continue
            for name in names:
                checked += 1
                print(f"{where}: {read.kind} {name} of {schema_name}{' at the root' if at_root else ''}")
                if not declared(schema, name, read.kind, at_root):
                    kind = {"record": "record", "field": "field", "any": "record or field"}[read.kind]
                    schema_file = os.path.relpath(os.path.join(schema_folder, schema_name + ".def"), root)
                    problems.append(f"MISSING: {where}: the program reads the {kind} {name}"
                                    f"{' at the root' if at_root else ''} of {schema_name} definitions, which "
                                    f"{schema_file} does not declare")
    for key in sorted(set(trees) - used):
        problems.append(f"GONE: the map names the tree {key[1]} of {key[0]}, which reads no definition")
    for key in sorted(set(dynamic) - used):
        problems.append(f"GONE: the map names the names of {key[1]} in {key[0]}, which no read uses")

    if report(problems):
        return 1
    print(f"\n{checked} names read from definitions, each declared by its schema")
    return 0


if __name__ == "__main__":
    sys.exit(main())
