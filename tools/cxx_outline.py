"""A reading of C++ sources for the source checks: the classes of a file with their bases, fields and methods,
its free functions, variables and type aliases (the outline), and, given the outlines of the whole tree,
each use of a function with the class whose member it names.

It is no compiler. A use names a class where the code says which: a qualified name (`Class::name`, a slot
`&Class::name`), a call in a member function of the class (and of the classes derived from it), and a member
of an object whose declared type is written down (a local, a parameter, a field, a global, the result of a
function or cast whose type is written down, through pointers, references and smart pointers). A use whose
object's type cannot be told counts for every function of that name, so that an unclear use never makes a
function look unused. Conditional code keeps its first branch; the bodies of #define count as unclear uses.
"""

import bisect
import re
import zlib
from collections import namedtuple

# A type as written: the qualified name ("std::unique_ptr", "KivState"), its template arguments (Types, or
# None for an argument that is no type) and the number of pointer levels; references and cv dropped.
Type = namedtuple("Type", "name args ptr")

STRIP = re.compile(r'R"([^(\s"]*)\((?:.|\n)*?\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*'
                   r'|/\*(?:.|\n)*?\*/')
TOKEN = re.compile(r'R"(?P<d>[^(\s"]*)\((?:.|\n)*?\)(?P=d)"|[A-Za-z_]\w*|\d[\w.\']*|"(?:[^"\\\n]|\\.)*"'
                   r"|'(?:[^'\\\n]|\\.)*'|::|->|&&|\|\||<<|\.\.\.|\S")
IDENT = re.compile(r"[A-Za-z_]\w*$")
NAME_IN_STRING = re.compile(r'"((?:[A-Za-z_]\w*::)*[A-Za-z_]\w*)"$')

KEYWORDS = frozenset("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class co_await co_return
co_yield concept const consteval constexpr constinit const_cast continue decltype default delete do double
dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable namespace
new noexcept not nullptr operator or private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true try typedef
typeid typename union unsigned using virtual void volatile wchar_t while override final emit
""".split())
BUILTIN = frozenset("void bool char char8_t char16_t char32_t wchar_t short int long float double signed "
                    "unsigned".split())
SPECIFIERS = frozenset("virtual static inline explicit constexpr consteval constinit mutable extern thread_local "
                       "register export Q_INVOKABLE Q_SIGNAL Q_SLOT".split())
CV = frozenset(("const", "volatile"))
ACCESS = frozenset(("public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"))
# Macros that stand at a class's level without a semicolon.
BARE_MACROS = frozenset(("Q_OBJECT", "Q_GADGET"))
# Templates whose `->` reaches their first argument, and containers whose elements `[]`, `front()` and the
# like reach.
POINTERS = frozenset(("unique_ptr", "shared_ptr", "weak_ptr", "optional", "QPointer", "QScopedPointer",
                      "QSharedPointer", "reference_wrapper", "auto_ptr", "atomic"))
CONTAINERS = frozenset(("vector", "deque", "list", "array", "set", "unordered_set", "span", "QList", "QVector",
                        "initializer_list", "forward_list", "multiset", "stack", "queue", "priority_queue"))
MAPS = frozenset(("map", "unordered_map", "multimap", "QMap", "QHash"))
ELEMENT_CALLS = frozenset(("front", "back", "at", "top", "value", "operator[]"))
CASTS = frozenset(("static_cast", "dynamic_cast", "reinterpret_cast", "const_cast", "qobject_cast",
                   "bit_cast", "findChild"))
MAKERS = {"make_unique": "std::unique_ptr", "make_shared": "std::shared_ptr"}
# What may stand at the end of a function's head after its parameters.
AFTER_PARAMETERS = frozenset(("const", "volatile", "noexcept", "override", "final", "&", "&&", "throw",
                              "requires", "mutable"))


def is_ident(token):
    return token[0].isalpha() or token[0] == "_"


def source_text(text):
    """The text without comments and preprocessor lines (a conditional keeps its first branch), the bodies of
    its #define lines, and the offsets at which its lines start. Line numbers stay as they were."""

    def blank(match):
        found = match.group(0)
        if found[0] in "\"'R":
            return found
        return "\n" * found.count("\n")

    text = STRIP.sub(blank, text)
    lines = text.split("\n")
    defines = []
    # Per open conditional: "keep" (its first branch, read), "drop" (a later branch) or "zero" (the first
    # branch of an `#if 0`, whose `#else` is read instead).
    branches = []
    i = 0
    while i < len(lines):
        stripped = lines[i].lstrip()
        dropped = any(state != "keep" for state in branches)
        if stripped.startswith("#"):
            first = i
            while lines[i].endswith("\\") and i + 1 < len(lines):
                i += 1
            directive = " ".join(lines[k].rstrip("\\") for k in range(first, i + 1)).lstrip()[1:].strip()
            word = re.match(r"\w*", directive).group(0)
            if word in ("if", "ifdef", "ifndef"):
                branches.append("zero" if word == "if" and directive.split()[1:2] == ["0"] else "keep")
            elif word in ("elif", "else") and branches:
                branches[-1] = "keep" if branches[-1] == "zero" else "drop"
            elif word == "endif" and branches:
                branches.pop()
            elif word == "define" and not dropped:
                defines.append(directive[len("define"):])
            for k in range(first, i + 1):
                lines[k] = ""
        elif dropped:
            lines[i] = ""
        i += 1
    text = "\n".join(lines)
    starts = [0] + [m.end() for m in re.finditer("\n", text)]
    return text, defines, starts


def body_sign(tokens):
    """What tells two bodies apart: the text of a short one, a checksum of a long one."""
    text = " ".join(tokens)
    return text if len(text) <= 160 else f"crc:{zlib.crc32(text.encode()):08x}:{len(text)}"


def tokens_of(text):
    toks = []
    offs = []
    for m in TOKEN.finditer(text):
        toks.append(m.group(0))
        offs.append(m.start())
    return toks, offs


class ClassRecord:
    """One class as one file writes it. `key` is its name with the classes around it ("Outer::Inner")."""

    __slots__ = ("key", "name", "line", "template", "bases", "fields", "methods", "aliases", "file_local")

    def __init__(self, key, name, line, template, file_local):
        self.key = key
        self.name = name
        self.line = line
        self.template = template  # the names of its template parameters
        self.bases = []  # Types
        self.fields = {}  # name -> Type
        self.methods = {}  # name -> Method
        self.aliases = {}  # name -> Type
        self.file_local = file_local


class Method:
    """A function's declarations and definitions under one name (overloads together)."""

    __slots__ = ("name", "ret", "line", "virtual", "override", "pure", "static", "deleted", "bodies", "exported")

    def __init__(self, name, line):
        self.name = name
        self.ret = None
        self.line = line
        self.virtual = False
        self.override = False
        self.pure = False
        self.static = False
        self.deleted = False
        self.bodies = []  # each body's tokens joined by spaces, for the functions that may be overridden
        self.exported = False

    def merge(self, other):
        self.ret = self.ret or other.ret
        self.virtual |= other.virtual
        self.override |= other.override
        self.pure |= other.pure
        self.static |= other.static
        self.deleted |= other.deleted
        self.bodies += other.bodies
        self.exported |= other.exported


class Outline:
    """What one file declares: classes, free functions, out-of-class definitions, variables and aliases, and
    the places of code (bodies, initializers) whose uses the second reading resolves."""

    def __init__(self, path):
        self.path = path
        self.classes = []  # ClassRecords
        self.functions = {}  # free function name -> Method
        self.definitions = []  # (qualifier, Method): `R Q::f(...)` with Q a class or a namespace
        self.globals = {}  # name -> Type
        self.aliases = {}  # name -> Type
        # (class key or None, qualifier or None, parameters, first token, end token, function): the function
        # whose body or initializers the region is, None for a constructor's, a destructor's and every other
        # region (an initializer, a macro's arguments), which run where no call names them.
        self.regions = []
        self.defines = []  # the #define bodies' texts
        self.tokens = []  # the file's tokens, for the second reading
        self.strings = set()  # names that stand alone in a string literal


class Reader:
    """Reads one file's tokens into an Outline."""

    def __init__(self, path, text, local, toks=None):
        self.path = path
        self.local = local  # classes here are the file's own (a source file, not a header)
        self.out = Outline(path)
        if toks is None:
            text, self.out.defines, self.starts = source_text(text)
            toks, self.offs = tokens_of(text)
        self.toks = toks
        self.n = len(toks)
        self.out.tokens = toks

    def line(self, i):
        return bisect.bisect_right(self.starts, self.offs[min(i, self.n - 1)]) if self.n else 1

    # --- matching brackets

    def close_of(self, i):
        """The index of the bracket that closes the one at i (or the last token)."""
        found = self.partner(i, {"(": ")", "[": "]", "{": "}"}[self.toks[i]], range(i, self.n))
        return self.n - 1 if found < 0 else found

    def open_of(self, i):
        """The index of the bracket that opens the one at i (or the first token)."""
        return max(0, self.partner(i, {")": "(", "]": "[", "}": "{"}[self.toks[i]], range(i, -1, -1)))

    def angle_open(self, i, limit):
        """The index of the `<` that opens the `>` at i, looking back no further than limit; -1 for none."""
        return self.partner(i, "<", range(i, limit - 1, -1))

    def partner(self, i, other, places):
        """Walks `places` from the bracket at i to the bracket `other` that matches it; -1 when none does."""
        toks = self.toks
        same = toks[i]
        depth = 0
        for j in places:
            t = toks[j]
            if t == same:
                depth += 1
            elif t == other:
                depth -= 1
                if depth == 0:
                    return j
        return -1

    def angle_close(self, i, limit=None):
        """The index of the `>` that closes the `<` at i, or -1 when it is no template bracket."""
        toks = self.toks
        end = min(self.n, limit if limit is not None else self.n, i + 400)
        depth = 0
        j = i
        while j < end:
            t = toks[j]
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
                if depth == 0:
                    return j
            elif t in ("(", "["):
                j = self.close_of(j)
            elif t in (";", "{", "}", ")", "]", "&&", "||"):
                return -1
            j += 1
        return -1

    # --- types

    def parse_type(self, i, end):
        """The type written from token i: (Type, index after it), or (None, i)."""
        toks = self.toks
        start = i
        while i < end and toks[i] in CV or (i < end and toks[i] in ("typename", "struct", "class", "enum",
                                                                     "union")):
            i += 1
        if i >= end:
            return None, start
        t = toks[i]
        args = ()
        if t in BUILTIN:
            while i < end and (toks[i] in BUILTIN or toks[i] in CV):
                i += 1
            name = "int"
        elif t == "auto":
            name = "auto"
            i += 1
        elif t == "decltype" and i + 1 < end and toks[i + 1] == "(":
            name = "decltype"
            i = self.close_of(i + 1) + 1
        else:
            parts = []
            if t == "::":
                i += 1
            while i < end and is_ident(toks[i]) and toks[i] not in KEYWORDS:
                parts.append(toks[i])
                i += 1
                if i < end and toks[i] == "<":
                    close = self.angle_close(i, end)
                    if close < 0:
                        break
                    args = self.template_args(i + 1, close)
                    i = close + 1
                if i + 1 < end and toks[i] == "::" and is_ident(toks[i + 1]) and toks[i + 1] not in KEYWORDS:
                    i += 1
                    continue
                break
            if not parts:
                return None, start
            name = "::".join(parts)
        ptr = 0
        while i < end:
            t = toks[i]
            if t == "*":
                ptr += 1
            elif t not in ("&", "&&", "const", "volatile"):
                break
            i += 1
        return Type(name, args, ptr), i

    def template_args(self, i, close):
        args = []
        toks = self.toks
        while i < close:
            item_end = i
            depth = 0
            while item_end < close:
                t = toks[item_end]
                if t in ("<", "(", "["):
                    depth += 1
                elif t in (">", ")", "]"):
                    depth -= 1
                elif t == "," and depth == 0:
                    break
                item_end += 1
            found, after = self.parse_type(i, item_end)
            args.append(found if found is not None and after == item_end else None)
            i = item_end + 1
        return tuple(args)

    # --- the outline

    def read(self):
        self.scopes = [("ns", None)]
        self.template = None
        i = 0
        while i < self.n:
            i = self.declaration(i)
        for t in self.toks:
            if t[0] == '"':
                m = NAME_IN_STRING.match(t)
                if m:
                    self.out.strings.add(m.group(1).split("::")[-1])
        return self.out

    def current_class(self):
        for kind, data in reversed(self.scopes):
            if kind == "class":
                return data
        return None

    def class_key(self, name):
        outer = self.current_class()
        return f"{outer.key}::{name}" if outer else name

    def skip_to_semicolon(self, i):
        toks = self.toks
        while i < self.n and toks[i] != ";":
            if toks[i] in ("(", "[", "{"):
                i = self.close_of(i)
            elif toks[i] == "}":
                return i
            i += 1
        return i + 1

    def declaration(self, i):
        """Reads one declaration of the namespace or class the reading stands in; the index after it."""
        toks = self.toks
        t = toks[i]
        scope_kind = self.scopes[-1][0]
        if t == "}":
            if len(self.scopes) > 1:
                self.scopes.pop()
            return i + 1
        if t == ";":
            return i + 1
        if scope_kind == "class" and t in ACCESS:
            j = i
            while j < self.n and toks[j] != ":" and j < i + 3:
                j += 1
            if j < self.n and toks[j] == ":":
                return j + 1
        if t in BARE_MACROS:
            return i + 1
        if t == "template":
            if i + 1 < self.n and toks[i + 1] == "<":
                close = self.angle_close(i + 1)
                if close > 0:
                    self.template = [toks[k] for k in range(i + 2, close)
                                     if is_ident(toks[k]) and toks[k] not in KEYWORDS and
                                     toks[k + 1] in (",", ">", "=")]
                    return close + 1
            return i + 1
        template, self.template = self.template, None
        if t == "namespace":
            j = i + 1
            while j < self.n and toks[j] not in ("{", ";", "="):
                j += 1
            if j < self.n and toks[j] == "{":
                self.scopes.append(("ns", None))
                return j + 1
            return self.skip_to_semicolon(j)
        if t == "extern" and i + 1 < self.n and toks[i + 1] == '"C"':
            if i + 2 < self.n and toks[i + 2] == "{":
                self.scopes.append(("extern", None))
                return i + 3
            return self.general(i + 2, template, exported=True)
        if t == "using":
            if i + 2 < self.n and is_ident(toks[i + 1]) and toks[i + 2] == "=":
                found, _ = self.parse_type(i + 3, self.n)
                if found is not None:
                    self.aliases()[toks[i + 1]] = found
            return self.skip_to_semicolon(i)
        if t == "typedef":
            end = self.skip_to_semicolon(i) - 1
            found, after = self.parse_type(i + 1, end)
            if found is not None and after < end and is_ident(toks[end - 1]) and after == end - 1:
                self.aliases()[toks[end - 1]] = found
            return end + 1
        if t in ("friend", "static_assert"):
            j = i
            while j < self.n and toks[j] not in (";", "{"):
                if toks[j] in ("(", "["):
                    j = self.close_of(j)
                j += 1
            if j < self.n and toks[j] == "{":
                j = self.close_of(j)
            return j + 1
        if t == "enum":
            j = i
            while j < self.n and toks[j] not in (";", "{"):
                j += 1
            if j < self.n and toks[j] == "{":
                j = self.close_of(j) + 1
            return self.skip_to_semicolon(j)
        if t in ("class", "struct", "union"):
            opened = self.class_head(i, template)
            if opened is not None:
                return opened
        if is_ident(t) and t.isupper() and len(t) > 2 and i + 1 < self.n and toks[i + 1] == "(" and \
                t not in KEYWORDS:
            # A macro that writes declarations: the names it is given are used as values.
            close = self.close_of(i + 1)
            if close + 1 < self.n and (is_ident(toks[close + 1]) or toks[close + 1] in (";", "}")):
                self.region(None, None, {}, i + 2, close)
                return close + 1 if toks[close + 1] != ";" else close + 2
        return self.general(i, template)

    def aliases(self):
        owner = self.current_class()
        return owner.aliases if owner else self.out.aliases

    def class_head(self, i, template):
        """Opens the class defined at i; None when i declares no class body (a forward declaration, a
        variable of an elaborated type)."""
        toks = self.toks
        j = i + 1
        while j < self.n and (toks[j] == "[" or (is_ident(toks[j]) and toks[j].isupper() and
                                                    toks[j + 1] != "{" and toks[j + 1] != ":")):
            j = self.close_of(j) + 1 if toks[j] == "[" else j + 1
            if toks[j - 1] == "(" or (j < self.n and toks[j] == "("):
                j = self.close_of(j) + 1
        name = None
        if j < self.n and is_ident(toks[j]) and toks[j] not in KEYWORDS:
            name = toks[j]
            j += 1
            while j + 1 < self.n and toks[j] == "::" and is_ident(toks[j + 1]):
                name = toks[j + 1]
                j += 2
            if j < self.n and toks[j] == "<":
                close = self.angle_close(j)
                if close < 0:
                    return None
                j = close + 1
        while j < self.n and toks[j] in ("final", "alignas"):
            j += 1
        bases = []
        if j < self.n and toks[j] == ":":
            j += 1
            while j < self.n and toks[j] != "{":
                while j < self.n and toks[j] in ("public", "protected", "private", "virtual"):
                    j += 1
                found, after = self.parse_type(j, self.n)
                if found is None:
                    return None
                bases.append(found)
                j = after
                if j < self.n and toks[j] == ",":
                    j += 1
                elif j < self.n and toks[j] != "{":
                    return None
        if j >= self.n or toks[j] != "{":
            return None
        if name is None:
            name = f"<anonymous {self.line(i)}>"
        record = ClassRecord(self.class_key(name), name, self.line(i), template or [], self.local)
        record.bases = bases
        self.out.classes.append(record)
        self.scopes.append(("class", record))
        return j + 1

    def general(self, i, template, exported=False):
        """A declaration that is no namespace, class or alias: a function (declared or defined) or a variable."""
        toks = self.toks
        n = self.n
        owner = self.current_class()
        specifiers = set()
        j = i
        # Leading specifiers, attributes and export macros.
        while j < n:
            t = toks[j]
            if t in SPECIFIERS:
                specifiers.add(t)
                j += 1
            elif t == "[" and j + 1 < n and toks[j + 1] == "[":
                j = self.close_of(j) + 1
            elif t in ("__attribute__", "alignas", "__declspec") and j + 1 < n and toks[j + 1] == "(":
                j = self.close_of(j + 1) + 1
            elif is_ident(t) and t.isupper() and len(t) > 2 and j + 1 < n and is_ident(toks[j + 1]) and \
                    t not in KEYWORDS:
                j += 1
            else:
                break
        start = j
        # The head: up to the first `;`, `{` or `=` outside brackets; a `(` before them opens parameters.
        paren = -1
        equals = -1
        k = j
        while k < n:
            t = toks[k]
            if t == "(":
                if paren < 0 and equals < 0:
                    paren = k
                k = self.close_of(k) + 1
                continue
            if t == "[":
                k = self.close_of(k) + 1
                continue
            if t == "<" and k > start and (is_ident(toks[k - 1]) and toks[k - 1] != "operator") and \
                    paren < 0 and equals < 0:
                close = self.angle_close(k)
                if close > 0:
                    k = close + 1
                    continue
            if t == "operator" and paren < 0:
                # The operator's own symbols, `()` included, are its name.
                k += 1
                if k < n and toks[k] == "(":
                    k += 2
                while k < n and toks[k] != "(":
                    k += 1
                paren = k
                k = self.close_of(k) + 1
                continue
            if t == "=" and equals < 0:
                equals = k
            if t in (";", "{", "}"):
                break
            if t == ":" and paren >= 0 and equals < 0:
                break  # a constructor's initializers
            k += 1
        end = k
        if paren >= 0 and (equals < 0 or equals > paren):
            name_at = paren - 1
            if name_at >= start and toks[name_at] not in KEYWORDS or (name_at >= start and
                                                                    toks[name_at] == "operator"):
                if self.function(start, name_at, paren, end, owner, specifiers, exported or
                                 self.scopes[-1][0] == "extern", template):
                    return self.after_function
        # A variable or field: its name stands before `=`, `{`, `[`, `;` or `:`.
        stop = equals if equals >= 0 else end
        name_at = stop - 1
        while name_at > start and toks[name_at] == "]":
            name_at = self.open_of(name_at) - 1
        if name_at >= start and is_ident(toks[name_at]) and toks[name_at] not in KEYWORDS and name_at > start:
            found, after = self.parse_type(start, name_at)
            if found is not None and after == name_at:
                if owner is not None:
                    owner.fields[toks[name_at]] = found
                else:
                    self.out.globals[toks[name_at]] = found
        # The initializer's uses.
        k = end
        init_start = equals + 1 if equals >= 0 else end
        if k < n and toks[k] == "{":
            k = self.close_of(k) + 1
        while k < n and toks[k] not in (";", "}"):
            if toks[k] in ("(", "[", "{"):
                k = self.close_of(k)
            k += 1
        if init_start < k:
            self.region(owner.key if owner else None, None, {}, init_start, k)
        return k + 1 if k < n and toks[k] == ";" else k

    def function(self, start, name_at, paren, end, owner, specifiers, exported, template):
        """Records the function whose name ends at name_at and whose parameters open at paren; sets
        self.after_function. False when the head is no function after all."""
        toks = self.toks
        n = self.n
        # The name: `name`, `~name`, `operator...`, with its qualifier `A::B::`.
        first = name_at
        is_operator = False
        for k in range(start, paren):
            if toks[k] == "operator":
                first = k
                is_operator = True
                break
        if not is_operator and not is_ident(toks[name_at]):
            return False
        name = "operator" + "".join(toks[first + 1:paren]) if is_operator else toks[name_at]
        q = first
        destructor = q - 1 >= start and toks[q - 1] == "~"
        if destructor:
            q -= 1
        qualifier = []
        while q - 2 >= start and toks[q - 1] == "::":
            k = q - 2
            if toks[k] == ">":
                k = self.angle_open(k, start)
                if k < 0:
                    return False
                k -= 1
            if k < start or not is_ident(toks[k]):
                break
            qualifier.insert(0, toks[k])
            q = k
        ret = None
        if q > start:
            found, after = self.parse_type(start, q)
            if found is None or after != q:
                return False  # e.g. `a * b(c)`: no function
            ret = found
        elif owner is None and not qualifier:
            return False  # a call at namespace level (a macro) or a constructor without class
        close = self.close_of(paren)
        if owner is None and not qualifier and ret is not None and ret.name != "auto" and \
                not self.looks_like_parameters(paren + 1, close):
            return False  # `Type name(arguments);`: a variable
        # After the parameters: qualifiers, a trailing return type, `= 0`, `= default`, `= delete`,
        # a constructor's initializers, then `;` or the body.
        k = close + 1
        override = False
        pure = deleted = False
        while k < n and toks[k] not in (";", "{", "}", ":", "="):
            if toks[k] in ("override", "final"):
                override = True
            if toks[k] == "->":
                found, after = self.parse_type(k + 1, n)
                if found is not None:
                    ret = found
                    k = after
                    continue
            if toks[k] in ("(", "["):
                k = self.close_of(k)
            k += 1
        if k < n and toks[k] == "=":
            pure = toks[k + 1] == "0"
            deleted = toks[k + 1] == "delete"
            k += 2
        body = None
        if k < n and toks[k] == ":":
            # Initializers: `member(...)` or `member{...}`, up to the body's brace.
            k += 1
            while k < n and toks[k] != "{":
                if toks[k] in ("(", "["):
                    k = self.close_of(k)
                k += 1
                if k < n and toks[k] == "{" and (is_ident(toks[k - 1]) or toks[k - 1] == ">"):
                    k = self.close_of(k) + 1
                    if k < n and toks[k] == ",":
                        k += 1
                    continue
            initializers = (close + 2, k)
        else:
            initializers = None
        if k < n and toks[k] == "{":
            body = (k, self.close_of(k))
        method = Method(name, self.line(name_at))
        method.ret = ret
        method.virtual = "virtual" in specifiers
        method.override = override
        method.pure = pure
        method.deleted = deleted
        method.static = "static" in specifiers
        method.exported = exported
        if body is not None:
            method.bodies.append(body_sign(toks[body[0] + 1:body[1]]))
        parameters = self.parameters(paren + 1, close)
        owner_key = owner.key if owner is not None else None
        qualifier_text = "::".join(qualifier) if qualifier else None
        if destructor or (owner is not None and not qualifier and name == owner.name) or \
                (qualifier and qualifier[-1] == name):
            method.name = "~" + name if destructor else name
            constructor = True
        else:
            constructor = False
        if not constructor:
            if qualifier:
                self.out.definitions.append((qualifier_text, owner_key, method))
            elif owner is not None:
                known = owner.methods.get(name)
                if known is None:
                    owner.methods[name] = method
                else:
                    known.merge(method)
            else:
                known = self.out.functions.get(name)
                if known is None:
                    self.out.functions[name] = method
                else:
                    known.merge(method)
        function = None if constructor else name
        if initializers is not None:
            self.region(owner_key, qualifier_text, parameters, initializers[0], initializers[1], function)
        if body is not None:
            self.region(owner_key, qualifier_text, parameters, body[0] + 1, body[1], function)
            self.after_function = body[1] + 1
        else:
            self.after_function = k + 1 if k < n and toks[k] == ";" else k
        return True

    def looks_like_parameters(self, i, close):
        """Whether the bracket's contents declare parameters rather than pass arguments: no literal stands in
        them before a default argument's `=`."""
        toks = self.toks
        k = i
        while k < close:
            t = toks[k]
            if t[0].isdigit() or t[0] in "\"'" or t in ("true", "false", "nullptr", "this", "new"):
                return False
            if t == "=":
                return True
            if t in ("(", "["):
                k = self.close_of(k)
            k += 1
        return True

    def parameters(self, i, close):
        """Parameter name -> Type for a parameter list between i and close."""
        toks = self.toks
        result = {}
        while i < close:
            k = i
            while k < close and toks[k] != ",":
                if toks[k] in ("(", "[", "{"):
                    k = self.close_of(k)
                elif toks[k] == "<":
                    angle = self.angle_close(k, close)
                    if angle > 0:
                        k = angle
                k += 1
            found, after = self.parse_type(i, k)
            if found is not None and after < k and is_ident(toks[after]) and toks[after] not in KEYWORDS:
                result[toks[after]] = found
            i = k + 1
        return result

    def region(self, owner_key, qualifier, parameters, first, end, function=None):
        if first < end:
            self.out.regions.append((owner_key, qualifier, parameters, first, end, function))


def outline(path, text, local):
    """The Outline of one file; `local` says the file's classes are its own (a source file)."""
    reader = Reader(path, text, local)
    return reader.read(), reader


# --- the whole tree


class Tree:
    """Every file's outline joined: classes by node (a header's classes by their key, prefixed "test:" for the
    tests' headers, a source file's own classes by "path#key"), with their bases resolved and the classes
    derived from each; free functions, variables and aliases per role; and how a name is looked up from each
    file. Roles: "program" and "test"."""

    def __init__(self, outlines, roles):
        self.roles = roles
        self.classes = {}  # node -> ClassRecord, the records of one node merged
        self.class_role = {}
        self.class_file = {}
        self.file_classes = {}  # path -> name -> node
        self.headers = {"program": {}, "test": {}}  # name -> node
        self.functions = {"program": {}, "test": {}}  # name -> Method
        self.function_files = {}  # (role, name) -> first path
        self.globals = {"program": {}, "test": {}}
        self.aliases = {"program": {}, "test": {}}
        self.file_aliases = {}
        self.short_names = []
        for path in sorted(outlines):
            self.add_classes(path, outlines[path])
        # A class's own key goes before the last part of a nested class's key ("Outer::LineBuffer").
        for table, name, node in self.short_names:
            table.setdefault(name, node)
        del self.short_names
        for path in sorted(outlines):
            self.add_functions(path, outlines[path])
        self.bases = {}
        self.outside = {}
        children = {}
        for node, record in self.classes.items():
            path = self.class_file[node]
            found = []
            outside = False
            for base in record.bases:
                target = self.class_of(path, base, scope=record.key)
                if target is None or target == node:
                    outside = True
                    continue
                found.append(target)
                # A template that derives from its own parameter (`Impl<IFace>`) derives this class from the
                # argument too.
                template = self.classes[target]
                for inner in template.bases:
                    if inner.name in template.template and base.args:
                        argument = dict(zip(template.template, base.args)).get(inner.name)
                        also = self.class_of(path, argument, scope=record.key) if argument is not None else None
                        if also is not None and also != node:
                            found.append(also)
            for target in found:
                children.setdefault(target, []).append(node)
            self.bases[node] = found
            self.outside[node] = outside
        self.children = children
        self._descendants = {}

    def add_classes(self, path, outline):
        role = self.roles[path]
        own = self.file_classes.setdefault(path, {})
        for record in outline.classes:
            if record.file_local:
                node = f"{path}#{record.key}"
                table = own
            else:
                node = record.key if role == "program" else f"test:{record.key}"
                table = self.headers[role]
            known = self.classes.get(node)
            if known is None:
                self.classes[node] = record
                self.class_role[node] = role
                self.class_file[node] = path
            else:
                known.bases += [b for b in record.bases if b not in known.bases]
                known.fields.update(record.fields)
                known.aliases.update(record.aliases)
                for name, method in record.methods.items():
                    if name in known.methods:
                        known.methods[name].merge(method)
                    else:
                        known.methods[name] = method
            table.setdefault(record.key, node)
            self.short_names.append((table, record.name, node))
        self.file_aliases[path] = outline.aliases
        self.aliases[role].update(outline.aliases)

    def add_functions(self, path, outline):
        role = self.roles[path]
        for name, method in outline.functions.items():
            self.add_function(role, path, name, method)
        for qualifier, _owner, method in outline.definitions:
            node = self.lookup(path, qualifier)
            if node is not None:
                # A definition belongs to the member its class declares; one of a member the class does not
                # declare would not build, and adds nothing.
                record = self.classes[node]
                if method.name in record.methods:
                    record.methods[method.name].merge(method)
            else:
                self.add_function(role, path, method.name, method)
        self.globals[role].update(outline.globals)

    def add_function(self, role, path, name, method):
        functions = self.functions[role]
        if name in functions:
            known = functions[name]
            if path.endswith((".h", ".hpp")) and not self.function_files[(role, name)].endswith((".h", ".hpp")):
                # Where a function is declared tells more than where it is defined.
                known.line = method.line
                self.function_files[(role, name)] = path
            known.merge(method)
        else:
            functions[name] = method
            self.function_files[(role, name)] = path

    def tables(self, path):
        role = self.roles[path]
        chain = [self.file_classes.get(path, {})]
        if role == "test":
            chain.append(self.headers["test"])
        chain.append(self.headers["program"])
        return chain

    def lookup(self, path, name, scope=None):
        """The node of the class `name` names from `path` (inside the class `scope`, a key), or None."""
        chain = self.tables(path)
        tries = []
        if scope:
            parts = scope.split("::")
            for k in range(len(parts), 0, -1):
                tries.append("::".join(parts[:k]) + "::" + name)
        tries.append(name)
        if "::" in name:
            parts = name.split("::")
            tries += ["::".join(parts[k:]) for k in range(1, len(parts))]
        for attempt in tries:
            for table in chain:
                node = table.get(attempt)
                if node is not None:
                    return node
        return None

    def alias(self, path, name, scope_node=None):
        """The type an alias `name` stands for, seen from `path` inside the class `scope_node`; None."""
        if scope_node is not None:
            for level in self.ancestry(scope_node):
                for node in level:
                    found = self.classes[node].aliases.get(name)
                    if found is not None:
                        return found
        found = self.file_aliases.get(path, {}).get(name)
        if found is None:
            role = self.roles[path]
            found = self.aliases[role].get(name)
            if found is None and role == "test":
                found = self.aliases["program"].get(name)
        return found

    def class_of(self, path, type_, scope=None, scope_node=None):
        """The node of the class a Type names, seen from `path`; None for any other type."""
        for _ in range(6):
            if type_ is None or type_.name in ("int", "auto", "decltype"):
                return None
            if type_.name.startswith("@"):
                return type_.name[1:]
            target = self.alias(path, type_.name, scope_node)
            if target is None or target == type_:
                break
            type_ = target
        if type_.name.startswith("std::"):
            return None
        return self.lookup(path, type_.name, scope)

    def descendants(self, node):
        """The node and every class derived from it."""
        found = self._descendants.get(node)
        if found is None:
            found = {node}
            stack = [node]
            while stack:
                for child in self.children.get(stack.pop(), ()):
                    if child not in found:
                        found.add(child)
                        stack.append(child)
            self._descendants[node] = found
        return found

    def ancestry(self, node):
        """The node, then its bases, then theirs: one list a level, each class once."""
        level = [node]
        seen = {node}
        while level:
            yield level
            level = [b for c in level for b in self.bases.get(c, ()) if b not in seen]
            seen.update(level)

    def declaring(self, node, name):
        """The nearest classes, from `node` up its bases, that declare `name`; and whether a base outside the
        tree stands on the way (so that `name` may be the outside base's)."""
        outside = False
        for level in self.ancestry(node):
            found = [c for c in level if name in self.classes[c].methods]
            if found:
                return found, outside
            outside |= any(self.outside.get(c, False) for c in level)
        return [], outside

    def field_type(self, node, name):
        """The type of the field `name` of the class or of its nearest base that has one, with that class."""
        for level in self.ancestry(node):
            for c in level:
                found = self.classes[c].fields.get(name)
                if found is not None:
                    return found, c
        return None, None


def substitute(type_, bindings):
    """The type with the template parameters it names replaced by what `bindings` gives for them."""
    if type_ is None or not bindings:
        return type_
    bound = bindings.get(type_.name)
    if bound is not None:
        return Type(bound.name, bound.args, bound.ptr + type_.ptr)
    if type_.args:
        return Type(type_.name, tuple(substitute(a, bindings) for a in type_.args), type_.ptr)
    return type_


def last_name(name):
    return name.rsplit("::", 1)[-1]


class UseReader:
    """Resolves the uses of one file's regions against the tree: ("m", node, name) for a member of a class,
    ("f", name) for a free function, ("a", name) for a use that cannot be told."""

    def __init__(self, reader, tree):
        self.r = reader
        self.tree = tree
        self.path = reader.path
        self.toks = reader.toks
        self.n = reader.n
        self.uses = set()

    def run(self, outline):
        """The uses by the function they stand in: (class node, name) for a member function, (None, name) for
        a free one, None for the uses that stand in no function (see Outline.regions), in a string or in a
        #define."""
        by_function = {}
        for owner_key, qualifier, parameters, first, end, function in outline.regions:
            owner = None
            if qualifier is not None:
                owner = self.tree.lookup(self.path, qualifier, owner_key)
            if owner is None and owner_key is not None:
                owner = self.tree.lookup(self.path, owner_key)
            self.uses = by_function.setdefault(None if function is None else (owner, function), set())
            self.scan(owner, owner_key if owner is not None and qualifier is None else
                      (self.tree.classes[owner].key if owner is not None else None), parameters, first, end)
        self.uses = by_function.setdefault(None, set())
        for name in outline.strings:
            self.uses.add(("a", name))
        for define in outline.defines:
            self.define_uses(define)
        return by_function

    def define_uses(self, text):
        toks = [m.group(0) for m in TOKEN.finditer(text)]
        for k, t in enumerate(toks):
            if is_ident(t) and t not in KEYWORDS and (
                    (k + 1 < len(toks) and toks[k + 1] == "(") or (k > 0 and toks[k - 1] in (".", "->", "::", "&"))):
                self.uses.add(("a", t))

    # --- a region

    def scan(self, owner, scope, parameters, first, end):
        self.owner = owner
        self.scope = scope
        self.locals = dict(parameters)
        self.condition_at = -1
        self.memo = {}
        self.busy = set()
        toks = self.toks
        statement = True
        k = first
        while k < end:
            t = toks[k]
            if statement and is_ident(t):
                self.local_declaration(k, end)
            statement = False
            if t in ("{", ";", "}"):
                statement = True
            elif t == "(":
                prev = toks[k - 1]
                if prev in ("for", "if", "while", "switch", "catch"):
                    statement = True
                    if prev != "for":
                        self.condition_at = k + 1
                elif prev == "]":
                    # A lambda's parameters.
                    close = self.r.close_of(k)
                    self.locals.update(self.r.parameters(k + 1, close))
            elif t in ("else", "do") or (t == ":" and toks[k - 1] != ":" and k >= 2 and
                                         (toks[k - 2] == "case" or toks[k - 1] == "default")):
                statement = True
            elif is_ident(t) and t not in KEYWORDS:
                self.name_use(k)
            k += 1

    def local_declaration(self, k, end):
        toks = self.toks
        start = k
        while k < end and toks[k] in ("static", "constexpr", "const", "thread_local", "register", "volatile"):
            k += 1
        found, after = self.r.parse_type(k, end)
        if found is None or after >= end or not is_ident(toks[after]) or toks[after] in KEYWORDS:
            return
        if after + 1 >= end:
            return
        follow = toks[after + 1]
        name = toks[after]
        if follow not in ("=", ";", "(", "{", ",", ":", ")", "["):
            return
        if follow == "(" and start == self.condition_at:
            return  # a condition declares with `=` or braces: `if (a && f(b))` calls f
        if found.name == "auto":
            if follow == ":":
                self.locals[name] = ("elem", after + 2)
            elif follow in ("=", "(", "{"):
                self.locals[name] = ("auto", after + 1)
            return
        self.locals[name] = found

    def local_type(self, name):
        entry = self.locals.get(name)
        if entry is None or isinstance(entry, Type):
            return entry
        kind, at = entry
        if (kind, at) in self.busy:
            return None
        self.busy.add((kind, at))
        try:
            if kind == "auto":
                result = self.initializer_type(at)
            else:
                result = self.element_type(self.range_type(at))
        finally:
            self.busy.discard((kind, at))
        return result

    def expression_end(self, i, stops):
        """The last token of the expression that starts at i, which ends at one of `stops` outside brackets."""
        toks = self.toks
        k = i
        while k < self.n and toks[k] not in stops:
            if toks[k] in ("(", "[", "{"):
                k = self.r.close_of(k)
            k += 1
        return k - 1

    def initializer_type(self, at):
        toks = self.toks
        opener = toks[at]
        if opener == "=":
            start = at + 1
            last = self.expression_end(start, (";", ",", ")", "}"))
        else:
            start = at + 1
            last = self.r.close_of(at) - 1
        if start > last:
            return None
        if toks[start] == "new":
            found, _ = self.r.parse_type(start + 1, last + 1)
            return Type(found.name, found.args, found.ptr + 1) if found is not None else None
        found = self.type_ending(last)
        if found is not None and toks[start] == "*":
            return self.deref(found)
        if found is not None and toks[start] == "&" and start != last:
            return Type(found.name, found.args, found.ptr + 1)
        return found

    def range_type(self, at):
        # `for (auto& x : range)`: the range runs to the bracket that closes the `for`.
        last = self.expression_end(at, (")",))
        return self.type_ending(last) if last >= at else None

    # --- types of expressions

    def member_class(self, recv, op):
        """The node whose member `recv op name` names, with the template arguments bound; (None, None)."""
        tree = self.tree
        if recv is None:
            return None, None
        for _ in range(3):
            if op == "->":
                if recv.ptr > 0:
                    recv = Type(recv.name, recv.args, recv.ptr - 1)
                elif last_name(recv.name) in POINTERS and recv.args and recv.args[0] is not None:
                    recv = recv.args[0]
                else:
                    node = tree.class_of(self.path, recv, self.scope, self.owner)
                    if node is not None and "operator->" in tree.classes[node].methods:
                        arrow = tree.classes[node].methods["operator->"].ret
                        recv = substitute(arrow, self.bindings(node, recv))
                        if recv is not None and recv.ptr > 0:
                            recv = Type(recv.name, recv.args, recv.ptr - 1)
                        op = "."
                        continue
            elif recv.ptr > 0:
                recv = Type(recv.name, recv.args, recv.ptr - 1)
            break
        if recv is None:
            return None, None
        node = tree.class_of(self.path, recv, self.scope, self.owner)
        if node is None:
            return None, None
        return node, self.bindings(node, recv)

    def bindings(self, node, type_):
        params = self.tree.classes[node].template
        if not params or not type_.args:
            return {}
        return {p: a for p, a in zip(params, type_.args) if a is not None}

    def deref(self, type_):
        if type_ is None:
            return None
        if type_.ptr > 0:
            return Type(type_.name, type_.args, type_.ptr - 1)
        if last_name(type_.name) in POINTERS and type_.args:
            return type_.args[0]
        return type_

    def element_type(self, type_):
        if type_ is None:
            return None
        if type_.ptr > 0:
            return Type(type_.name, type_.args, type_.ptr - 1)
        base = last_name(type_.name)
        if base in CONTAINERS and type_.args:
            return type_.args[0]
        if base in MAPS and len(type_.args) > 1:
            return type_.args[1]
        node = self.tree.class_of(self.path, type_, self.scope, self.owner)
        if node is not None and "operator[]" in self.tree.classes[node].methods:
            return substitute(self.tree.classes[node].methods["operator[]"].ret, self.bindings(node, type_))
        return None

    def type_ending(self, e):
        """The type of the expression that ends at token e, or None."""
        if e in self.memo:
            return self.memo[e]
        self.memo[e] = None
        found = self._type_ending(e)
        self.memo[e] = found
        return found

    def _type_ending(self, e):
        toks = self.toks
        tree = self.tree
        if e < 0:
            return None
        t = toks[e]
        if t == "this":
            return Type("@" + self.owner, (), 1) if self.owner is not None else None
        if is_ident(t):
            prev = toks[e - 1]
            if prev in (".", "->"):
                node, bindings = self.member_class(self.type_ending(e - 2), prev)
                if node is None:
                    return None
                found, _ = tree.field_type(node, t)
                return substitute(found, bindings)
            if prev == "::":
                qualifier = self.qualifier_before(e)
                node = tree.lookup(self.path, qualifier, self.scope) if qualifier else None
                if node is not None:
                    found, _ = tree.field_type(node, t)
                    return found
                return None
            if t in self.locals:
                return self.local_type(t)
            if self.owner is not None:
                found, _ = tree.field_type(self.owner, t)
                if found is not None:
                    return found
            role = tree.roles[self.path]
            found = tree.globals[role].get(t)
            if found is None and role == "test":
                found = tree.globals["program"].get(t)
            return found
        if t == ")":
            o = self.r.open_of(e)
            callee = toks[o - 1] if o > 0 else ""
            if is_ident(callee) and callee not in KEYWORDS:
                return self.call_type(o - 1)
            if callee == ">":
                a = self.r.angle_open(o - 1, max(0, o - 60))
                if a > 0:
                    name = toks[a - 1]
                    found, _ = self.r.parse_type(a + 1, o - 1)
                    if name in CASTS:
                        return found
                    if name in MAKERS:
                        return Type(MAKERS[name], (found,), 0) if found is not None else None
                    return self.call_type(a - 1)
                return None
            if callee in ("if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype"):
                return None
            if o + 1 < e:
                inner = self.type_ending(e - 1)
                if toks[o + 1] == "*":
                    return self.deref(inner)
                if toks[o + 1] == "&":
                    return Type(inner.name, inner.args, inner.ptr + 1) if inner is not None else None
                return inner
            return None
        if t == "]":
            o = self.r.open_of(e)
            if o > 0 and toks[o - 1] not in ("=", "(", ",", "{", "return"):
                return self.element_type(self.type_ending(o - 1))
        return None

    def qualifier_before(self, e):
        """`A::B` of `A::B::name` ending at e."""
        toks = self.toks
        parts = []
        k = e - 1
        while k >= 1 and toks[k] == "::":
            j = k - 1
            if toks[j] == ">":
                j = self.r.angle_open(j, max(0, j - 60)) - 1
                if j < 0:
                    break
            if not is_ident(toks[j]):
                break
            parts.insert(0, toks[j])
            k = j - 1
        return "::".join(parts)

    def call_type(self, c):
        """The type of the call whose callee's name stands at c."""
        toks = self.toks
        tree = self.tree
        name = toks[c]
        prev = toks[c - 1] if c > 0 else ""
        if prev in (".", "->"):
            recv = self.type_ending(c - 2)
            if recv is None:
                return None
            if prev == "." and recv.ptr == 0 and last_name(recv.name) in POINTERS and recv.args and \
                    recv.args[0] is not None:
                if name == "get":
                    inner = recv.args[0]
                    return Type(inner.name, inner.args, inner.ptr + 1)
                if name == "lock":
                    return recv
                if name == "value":
                    return recv.args[0]
            if prev == "." and recv.ptr == 0 and name in ELEMENT_CALLS and \
                    last_name(recv.name) in CONTAINERS | MAPS:
                return self.element_type(recv)
            node, bindings = self.member_class(recv, prev)
            if node is None:
                return None
            return substitute(self.method_return(node, name), bindings)
        if prev == "::":
            qualifier = self.qualifier_before(c)
            node = tree.lookup(self.path, qualifier, self.scope) if qualifier else None
            if node is not None:
                if name == tree.classes[node].name:
                    return Type("@" + node, (), 0)
                inner = tree.lookup(self.path, qualifier + "::" + name)
                if inner is not None:
                    return Type("@" + inner, (), 0)
                return self.method_return(node, name)
            if qualifier.startswith("std"):
                return None
            return self.free_return(name)
        if name in self.locals:
            return None
        if self.owner is not None:
            found = self.method_return(self.owner, name)
            if found is not None:
                return found
        node = tree.lookup(self.path, name, self.scope)
        if node is not None:
            return Type("@" + node, (), 0)
        return self.free_return(name)

    def method_return(self, node, name):
        declaring, _ = self.tree.declaring(node, name)
        for c in declaring:
            ret = self.tree.classes[c].methods[name].ret
            if ret is not None:
                return ret
        return None

    def free_return(self, name):
        role = self.tree.roles[self.path]
        method = self.tree.functions[role].get(name)
        if method is None and role == "test":
            method = self.tree.functions["program"].get(name)
        return method.ret if method is not None else None

    # --- uses

    def name_use(self, k):
        toks = self.toks
        t = toks[k]
        nxt = toks[k + 1] if k + 1 < self.n else ""
        if nxt == "::":
            return
        prev = toks[k - 1] if k > 0 else ""
        if prev in (".", "->"):
            if nxt not in ("(", "<"):
                return
            node, _ = self.member_class(self.type_ending(k - 2), prev)
            self.member_use(node, t)
            return
        if prev == "::":
            qualifier = self.qualifier_before(k)
            if not qualifier:
                self.free_use(t)
                return
            node = self.tree.lookup(self.path, qualifier, self.scope)
            if node is not None:
                if t in self.tree.classes[node].methods or self.tree.declaring(node, t)[0]:
                    self.member_use(node, t)
                return
            if qualifier.split("::")[0] in ("std", "Qt", "testing", "QTest"):
                return
            self.free_use(t)
            return
        if t in self.locals:
            return
        if nxt in ("(", "<") or prev == "&":
            if self.owner is not None:
                declaring, _ = self.tree.declaring(self.owner, t)
                if declaring:
                    self.member_use(self.owner, t)
                    return
            self.free_use(t)
        elif self.is_function(t):
            self.free_use(t)

    def is_function(self, name):
        functions = self.tree.functions
        return name in functions["program"] or name in functions["test"]

    def member_use(self, node, name):
        if node is None:
            self.uses.add(("a", name))
        else:
            self.uses.add(("m", node, name))

    def free_use(self, name):
        if self.is_function(name):
            self.uses.add(("f", name))


def uses_by_function(found, tree):
    """The uses of the file whose Outline is `found`, resolved against the tree, by the function they stand in
    (UseReader.run)."""
    reader = Reader(found.path, None, False, toks=found.tokens)
    return UseReader(reader, tree).run(found)


def uses(found, tree):
    """The uses of the file whose Outline is `found`, resolved against the tree."""
    return set().union(*uses_by_function(found, tree).values())
