#pragma once
// The column dialog's two lists without a window: every field of the record on offer, hidden ones too,
// and the chosen columns in order, which the user adds to, moves and deletes.

#include <cstdint>
#include <string>
#include <vector>

#include "KivTrace/KivTraceColumns.h"

class KivTraceCursor;

class KivTraceFieldList {
public:
    struct Line {
        std::string name;
        std::int32_t field = -1;
        bool operator==(const Line&) const = default;
    };

    // cursor null: both lists stay empty.
    void load(KivTraceCursor* cursor, const std::vector<KivTraceHeaderItem>& header);
    // Appends the available field on row row; a field already chosen can be chosen again.
    void add(std::int32_t row);
    // The selected chosen line changes place with its neighbour and stays selected.
    void moveUp();
    void moveDown();
    // The line that takes the deleted one's place is selected.
    void remove();
    std::vector<std::int32_t> fields() const;

    std::vector<Line> available;
    std::vector<Line> chosen;
    std::int32_t selected = -1;

private:
    bool hasSelection() const { return selected >= 0 && static_cast<std::size_t>(selected) < chosen.size(); }
};
