#pragma once
// Visits every node of a compiled definition file that the root reaches, through the accessors the users
// of a tree call, so that the sanitizers watch each of them on damaged trees.

#include "core/DefTree.h"

#include <vector>

struct DefTreeVisit {
    int nodes = 0;     // records, fields and values below the root
    int classless = 0; // values whose class is none of the known ones
};

inline DefTreeVisit visitDefTree(const DefTree& tree) {
    DefTreeVisit visit;
    std::vector<DefHandle> records{tree.getRoot()};
    while (!records.empty()) {
        DefHandle record = records.back();
        records.pop_back();
        tree.getRecordName(record);
        int32_t count = tree.getFieldCount(record);
        for (DefHandle item = count > 0 ? tree.getField(record, 0) : 0; item; item = tree.getNext(item)) {
            ++visit.nodes;
            if (DefTree::isRecord(item)) {
                records.push_back(item);
                continue;
            }
            tree.getFieldName(item);
            for (int32_t i = 0; i < tree.getValueCount(item); ++i) {
                DefHandle value = tree.getValue(item, i);
                switch (tree.getValueType(value)) {
                case DefClassString:
                    tree.getText(value);
                    break;
                case DefClassIdent:
                    tree.getIdent(value);
                    break;
                case DefClassNumber:
                    tree.getNumber(value);
                    break;
                case DefClassInteger:
                    tree.getInteger(value);
                    break;
                case DefClassReal:
                    tree.getReal(value);
                    break;
                default:
                    ++visit.classless;
                }
            }
        }
    }
    return visit;
}
