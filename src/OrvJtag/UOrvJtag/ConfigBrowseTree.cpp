/*
 * Turns a flat run of sibling records into a tree by following each record's "Group" paths. Group
 * nodes are found or created segment by segment, and the record is then appended as a leaf under
 * the last one. A record with several paths appears once under each, all leaves pointing to the
 * same record.
 */
#include "ConfigBrowseTree.h"

#include <strings.h>

namespace {

using Nodes = std::vector<std::unique_ptr<ConfigBrowseNode>>;

std::string text(IOrvJtagCfg* cfg, JtagCfgRecord* record, const char* key, int n) {
    const char* value = cfg->GetText(record, key, "", n);
    return value ? value : "";
}

// Bytes of a multibyte character compare exactly; only ASCII letters fold, so no sequence is split.
ConfigBrowseNode* groupNode(Nodes& level, const std::string& segment) {
    // Record nodes are skipped, so a record whose title equals a group name never becomes the
    // parent of other records.
    for (auto& node : level)
        if (!node->isRecord() && strcasecmp(node->text.c_str(), segment.c_str()) == 0)
            return node.get();
    level.push_back(std::make_unique<ConfigBrowseNode>());
    level.back()->text = segment;
    return level.back().get();
}

} // namespace

Nodes buildConfigBrowseTree(IOrvJtagCfg* cfg, JtagCfgRecord* parent, const char* pattern) {
    Nodes top;
    if (!cfg)
        return top;
    if (!parent)
        parent = cfg->GetRoot();
    if (!pattern)
        pattern = "*";
    int count = cfg->CountKeys(parent, pattern);
    for (int i = 0; i < count; ++i) {
        JtagCfgRecord* record = cfg->GetRecord(parent, pattern, i);
        if (!record)
            break;
        std::string itemText = text(cfg, record, "Title", 0);
        // Records without a title are listed by their name.
        if (itemText.empty())
            itemText = text(cfg, record, "Name", 0);
        bool grouped = false;
        int groups = cfg->CountKeys(record, "Group");
        for (int j = 0; j < groups; ++j) {
            std::string path = text(cfg, record, "Group", j);
            if (path.empty())
                continue;
            Nodes* level = &top;
            size_t start = 0;
            // Both slashes separate segments: "ARM/Cortex\M" descends through "ARM" and "Cortex"
            // to "M", each step moving level to the children of the node found or added.
            while (true) {
                size_t cut = path.find_first_of("\\/", start);
                std::string segment =
                    path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
                level = &groupNode(*level, segment)->children;
                if (cut == std::string::npos)
                    break;
                start = cut + 1;
            }
            auto item = std::make_unique<ConfigBrowseNode>();
            item->text = itemText;
            item->record = record;
            level->push_back(std::move(item));
            grouped = true;
        }
        // Reached with no "Group" key or only empty ones; the record then stands at the top level,
        // so it is not lost from the tree.
        if (!grouped) {
            auto item = std::make_unique<ConfigBrowseNode>();
            item->text = itemText;
            item->record = record;
            top.push_back(std::move(item));
        }
    }
    return top;
}
