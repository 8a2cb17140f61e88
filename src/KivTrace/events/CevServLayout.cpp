// Building the object and link tables of the engine from an events description.

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "KivTrace/events/CevDefReading.h"
#include "KivTrace/events/CevGeometry.h"
#include "KivTrace/events/CevServEngine.h"

namespace {

constexpr const char* kindNames[] = {nullptr,   "Group",    "Out",    "In",    "Break",
                                     "EditBox", "CheckBox", "Value",  "Info",  "Or",
                                     "And",     "Text",     "Button", "Match", "ComboBox"};
constexpr std::int64_t MaxLinks = 200000;

std::uint32_t kindOf(const char* recordName) {
    for (std::uint32_t kind = 1; kind < std::size(kindNames); ++kind)
        if (std::strcmp(kindNames[kind], recordName) == 0)
            return kind;
    return CevCanvas;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void addOnce(std::vector<std::int32_t>& list, std::int32_t index) {
    if (std::find(list.begin(), list.end(), index) == list.end())
        list.push_back(index);
}

} // namespace

const char* CevObject::kindName(std::uint32_t kind) {
    return kind < std::size(kindNames) ? kindNames[kind] : nullptr;
}

void CevServEngine::freeLayout() {
    objects_.clear();
    links_.clear();
    description_.reset();
    controlsCreated_ = false;
}

bool CevServEngine::loadDefinition(std::unique_ptr<DefTree> description, const DefTree* setup,
                                   std::string& error) {
    freeLayout();
    // Each load reports only its own problems: an earlier bad description must not fail this one.
    errorText_.clear();
    description_ = std::move(description);
    if (!description_) {
        errorText_ = "No events description";
        error = errorText_;
        return false;
    }
    const DefTree& tree = *description_;
    const DefHandle root = tree.getRoot();

    changeInRunAllowed_ = false;
    for (DefHandle option : cevChildRecords(tree, root, "Option"))
        if (strcasecmp(cevIdentText(tree, option, "Name").c_str(), "ChangeInRunAllowed") == 0)
            changeInRunAllowed_ = true;

    DefHandle rootLayout = 0;
    if (const auto layouts = cevChildRecords(tree, root, "Layout"); !layouts.empty())
        rootLayout = layouts.front();

    std::int32_t next = 1;
    const std::int64_t count = buildObjects(root, rootLayout, 0, true, next);
    if (count > MaxObjects) {
        freeLayout();
        errorText_ = "Too many event objects";
        error = errorText_;
        return false;
    }
    objects_.resize(static_cast<std::size_t>(count));
    CevObject& canvas = objects_[0];
    canvas.kind = CevCanvas;
    canvas.parent = 0;
    canvas.layout = rootLayout;
    canvas.record = root;
    placeObject(canvas, rootLayout);
    next = 1;
    buildObjects(root, rootLayout, 0, false, next);
    cevPlaceObjects(objects_, cevTextMetrics().lineHeight);

    resolveConditions();

    std::int64_t linkTotal = 0;
    if (!buildLinks(false, linkTotal) || (links_.empty() && !errorText_.empty())) {
        freeLayout();
        error = errorText_;
        return false;
    }
    cevRouteLinks(objects_, links_);

    if (cevChildRecords(tree, root, "Evt").empty() && setup != nullptr)
        takeHardwareIds(*setup);
    else
        takeHardwareIds(tree);
    return true;
}

std::int64_t CevServEngine::buildObjects(DefHandle container, DefHandle layout, std::int32_t self,
                                         bool counting, std::int32_t& next) {
    const DefTree& tree = *description_;
    std::int64_t count = 1;
    for (DefHandle record : cevChildRecords(tree, container, nullptr)) {
        const std::uint32_t kind = kindOf(tree.getRecordName(record));
        if (kind == CevCanvas)
            continue;
        std::int32_t copies = 1;
        std::int32_t step = 1;
        const DefHandle multi = tree.findField(record, "Multi");
        if (DefTree::isRecord(multi)) {
            copies = std::max(1, cevNumber(tree, multi, "Count", 1));
            step = cevNumber(tree, multi, "IndexStep", 1);
        }
        const std::uint32_t index = static_cast<std::uint32_t>(cevNumber(tree, record, "Index", 0));
        const std::string name = cevIdentText(tree, record, "Name");
        DefHandle placing = 0;
        for (DefHandle candidate : cevChildRecords(tree, layout, "Layout"))
            if (cevIdentText(tree, candidate, "Object") == name) {
                placing = candidate;
                break;
            }
        if (counting) {
            std::int32_t unused = 0;
            const std::int64_t subtree = buildObjects(record, placing, -1, true, unused);
            count += subtree * copies;
            if (count > MaxObjects)
                return MaxObjects + 1;
            continue;
        }
        for (std::int32_t copy = 0; copy < copies; ++copy) {
            const std::int32_t position = next++;
            makeCopy(record, placing, self, position, copy, copies,
                     index + static_cast<std::uint32_t>(copy) * static_cast<std::uint32_t>(step));
            objects_[static_cast<std::size_t>(position)].kind = kind;
            buildObjects(record, placing, position, false, next);
        }
    }
    return count;
}

void CevServEngine::makeCopy(DefHandle record, DefHandle layout, std::int32_t parent, std::int32_t index,
                             std::int32_t copy, std::int32_t count, std::uint32_t id) {
    const DefTree& tree = *description_;
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    object.parent = parent;
    const std::string name = cevIdentText(tree, record, "Name");
    object.name = copy >= 1 && (name.empty() || name[0] != '-') ? "_" + name : name;
    object.copyCount = count;
    object.copyIndex = copy;
    object.id = id;
    object.record = record;
    object.layout = layout;
    placeObject(object, layout);
    object.kind = kindOf(tree.getRecordName(record));
    object.exclusive = tree.findField(record, "Type") != 0;
    object.option = static_cast<std::uint32_t>(cevNumber(tree, record, "Option", 0));
    if (object.kind == CevIn || object.kind == CevOut)
        for (const std::string& side : cevIdentList(tree, record, "Direction")) {
            if (strcasecmp(side.c_str(), "Up") == 0)
                object.direction |= CevObject::DirectionUp;
            else if (strcasecmp(side.c_str(), "Down") == 0)
                object.direction |= CevObject::DirectionDown;
            else if (strcasecmp(side.c_str(), "Left") == 0)
                object.direction |= CevObject::DirectionLeft;
            else if (strcasecmp(side.c_str(), "Right") == 0)
                object.direction |= CevObject::DirectionRight;
        }
    for (const char* conditional : {"ValueCond", "Disable"})
        for (DefHandle holder : cevChildRecords(tree, record, conditional))
            if (!cevChildRecords(tree, holder, "Condition").empty())
                object.hasConditions = true;
    object.defaultValue = static_cast<std::uint32_t>(cevNumber(tree, record, "Default", 0));
    switch (object.kind) {
    case CevEditBox:
    case CevComboBox:
        object.defaultText = cevIdentText(tree, record, "Value");
        break;
    case CevCheckBox:
        object.defaultValue = static_cast<std::uint32_t>(cevNumber(tree, record, "Value", 0));
        break;
    case CevMatch:
        object.min = static_cast<std::uint32_t>(cevNumber(tree, record, "Min", 0));
        object.max = static_cast<std::uint32_t>(cevNumber(tree, record, "Max", -1));
        object.patternBits = cevNumber(tree, record, "Pattern", 0);
        break;
    default:
        break;
    }
    object.value = object.defaultValue;
    object.text = object.defaultText;
}

void CevServEngine::placeObject(CevObject& object, DefHandle layout) {
    // Logical units as the description gives them; cevPlaceObjects scales them once the table is built.
    if (layout == 0)
        return;
    const DefTree& tree = *description_;
    object.x = cevNumber(tree, layout, "x", 0);
    object.y = cevNumber(tree, layout, "y", 0);
    object.w = cevNumber(tree, layout, "w", 0);
    object.h = cevNumber(tree, layout, "h", 0);
    object.ax = cevNumber(tree, layout, "ax", 0);
    object.ay = cevNumber(tree, layout, "ay", 0);
}

std::string CevServEngine::qualifiedName(const CevObject& object) const {
    if (object.parent == 0)
        return object.name;
    return objects_[static_cast<std::size_t>(object.parent)].name + "." + object.name;
}

void CevServEngine::resolveConditions() {
    const DefTree& tree = *description_;
    // Objects by their name and by their qualified name, without regard to case.
    std::multimap<std::string, std::int32_t> byName;
    std::multimap<std::string, std::int32_t> byQualified;
    for (std::int32_t a = 0; a < objectCount(); ++a) {
        const CevObject& object = objects_[static_cast<std::size_t>(a)];
        if (object.name.empty())
            continue;
        byName.emplace(lower(object.name), a);
        byQualified.emplace(lower(qualifiedName(object)), a);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs; // (A, B): B depends on A
    for (std::int32_t b = 1; b < objectCount(); ++b) {
        const CevObject& dependent = objects_[static_cast<std::size_t>(b)];
        if (!dependent.hasConditions || dependent.name.empty())
            continue;
        for (const char* conditional : {"ValueCond", "Disable"})
            for (DefHandle holder : cevChildRecords(tree, dependent.record, conditional))
                for (DefHandle condition : cevChildRecords(tree, holder, "Condition")) {
                    const std::string key = lower(cevIdentText(tree, condition, "Name"));
                    for (auto [it, end] = byName.equal_range(key); it != end; ++it)
                        if (it->second != b &&
                            objects_[static_cast<std::size_t>(it->second)].parent == dependent.parent)
                            pairs.emplace_back(it->second, b);
                    for (auto [it, end] = byQualified.equal_range(key); it != end; ++it)
                        if (it->second != b &&
                            objects_[static_cast<std::size_t>(it->second)].parent != dependent.parent)
                            pairs.emplace_back(it->second, b);
                }
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [a, b] : pairs)
        addOnce(objects_[static_cast<std::size_t>(a)].dependents, b);
    std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
        return std::pair(x.second, x.first) < std::pair(y.second, y.first);
    });
    for (const auto& [a, b] : pairs)
        addOnce(objects_[static_cast<std::size_t>(b)].dependencies, a);
}

bool CevServEngine::linkTargets(const std::string& name, std::vector<std::int32_t>& copies) {
    copies.clear();
    const std::size_t dot = name.find('.');
    const std::string parentPart = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string namePart = dot == std::string::npos ? name : name.substr(dot + 1);
    for (std::int32_t i = 1; i < objectCount(); ++i) {
        const CevObject& object = objects_[static_cast<std::size_t>(i)];
        if (object.name != namePart || objects_[static_cast<std::size_t>(object.parent)].name != parentPart)
            continue;
        // The copies of a record with children are not side by side in the table: they are the objects
        // of the same record and parent that follow.
        for (std::int32_t j = i;
             j < objectCount() && static_cast<std::int32_t>(copies.size()) < object.copyCount; ++j) {
            const CevObject& copy = objects_[static_cast<std::size_t>(j)];
            if (copy.record == object.record && copy.parent == object.parent)
                copies.push_back(j);
        }
        return true;
    }
    errorText_ = "BAD LINK " + name;
    return false;
}

bool CevServEngine::buildLinks(bool, std::int64_t& count) {
    const DefTree& tree = *description_;
    count = 0;
    std::vector<std::int32_t> toCopies;
    std::vector<std::int32_t> fromCopies;
    for (DefHandle group : cevChildRecords(tree, tree.getRoot(), "Links"))
        for (DefHandle record : cevChildRecords(tree, group, "Link")) {
            const std::string mode = cevIdentText(tree, record, "Mode");
            CevLink pattern;
            if (mode == "fixed") {
                pattern.state = 1;
                pattern.changeable = 0;
            } else if (mode == "default") {
                pattern.state = 1;
            }
            pattern.defaultState = pattern.state;
            const auto fromNames = cevIdentList(tree, record, "From");
            for (const std::string& to : cevIdentList(tree, record, "To")) {
                if (!linkTargets(to, toCopies))
                    return false;
                for (std::int32_t toIndex : toCopies)
                    for (const std::string& from : fromNames) {
                        if (!linkTargets(from, fromCopies))
                            return false;
                        for (std::int32_t fromIndex : fromCopies) {
                            if (++count > MaxLinks) {
                                errorText_ = "Too many event links";
                                return false;
                            }
                            CevLink link = pattern;
                            link.from = fromIndex;
                            link.to = toIndex;
                            links_.push_back(link);
                        }
                    }
            }
        }
    return true;
}

void CevServEngine::takeHardwareIds(const DefTree& tree) {
    for (DefHandle evt : cevChildRecords(tree, tree.getRoot(), "Evt"))
        for (DefHandle record : cevChildRecords(tree, evt, "Object")) {
            const std::string name = cevIdentText(tree, record, "Name");
            for (CevObject& object : objects_) {
                if (object.kind == CevCanvas || object.id != 0)
                    continue;
                if (object.name == name ||
                    objects_[static_cast<std::size_t>(object.parent)].name + "." + object.name == name) {
                    object.id = static_cast<std::uint32_t>(cevNumber(tree, record, "Index", 0));
                    break;
                }
            }
        }
}
