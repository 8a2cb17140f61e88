// The editor's variable description and the bit description file it names come from DEF files a user
// can change: any text must build a table within bounds (listed variables first), every value check must
// stay inside its text, and OK must write only through the value source.
#include "ConfEdit.h"

#include "core/DefComp.h"
#include "core/DefManager.h"
#include "core/TxtScan.h"
#include "interfaces/ConfEdSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class MapSource : public ConfEdSource {
public:
    std::map<std::string, std::string> values;
    int GetValue(const char* name, char* buffer, int, int) override {
        auto found = values.find(name);
        if (found == values.end())
            return 0;
        std::snprintf(buffer, 1024, "%s", found->second.c_str());
        return 1;
    }
    void SetValue(int, int, const char* name, const char* value, int, int) override { values[name] = value; }
};

// A folder holding the bit descriptions' schema, for the process's life.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "conf-edit-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::copy_file(fs::path(KIV_BIN_DIR) / "DefSelf.def", path / "DefSelf.def");
        fs::copy_file(fs::path(KIV_TEST_DATA_DIR) / "confedit" / "ConfEditBits.def",
                      path / "ConfEditBits.def");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    static const DefManager manager{folder.path.string()};
    // The description, then after a line "%%" the bit description file "bits.def".
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string bits;
    if (size_t split = input.find("\n%%\n"); split != std::string::npos) {
        bits = input.substr(split + 4);
        input.resize(split);
    }
    std::ofstream(folder.path / "bits.def", std::ios::binary | std::ios::trunc) << bits;

    TxtScan scan(input.data(), static_cast<int32_t>(input.size()));
    DefComp tree;
    if (tree.Compile(&scan) != nullptr)
        return 0;
    MapSource source;
    ConfEdit edit;
    edit.setDefinition(&tree, 0);
    edit.setSource(&source);
    edit.setDefManager(&manager);
    std::string error;
    if (!edit.init(error))
        return 0;
    if (edit.count() > ConfEdit::MaxVariables)
        std::abort();
    bool hidden = false;
    for (int i = 0; i < edit.count(); ++i) {
        const ConfEditVariable& v = edit.variable(i);
        if (v.level == 0 && hidden)
            std::abort();
        hidden = hidden || v.level != 0;
        if (v.maximumCount < v.minimumCount || (v.type == ConfEdit::Bit && v.bitMask == 0))
            std::abort();
        source.values[v.name] = i % 2 == 0 ? "1f" : "";
        for (const char* text : {"", "1", "01 02 ", "ff,ff", "65535", "yes", "  a b c d e f 0 1 2 3"})
            edit.checkValue(i, text);
    }
    edit.loadRows();
    for (int row = 0; row < edit.rowCount(); ++row) {
        edit.toggleRow(row);
        edit.editRow(row, "Yes");
    }
    edit.accept(error);
    return 0;
}
