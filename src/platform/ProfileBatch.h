#pragma once
// Every write of a profile rewrites the whole file and waits for the disk, so a burst of them (all that
// the program keeps at its end, a saved window layout) costs that many rewrites. While a ProfileBatch
// lives, the writes to its profile's file change the profile in memory and reads see them; the file is
// written once, when the outermost batch of that file ends. The changes are then made again on the file
// as it is, so what was written meanwhile past the batch stays. A crash inside a batch loses its
// changes and nothing the file held before it began. Inside a batch a write answers true: finish tells
// whether the file could be written.

#include <string>

namespace platform {

class Profile;

class ProfileBatch {
public:
    explicit ProfileBatch(const Profile& profile);
    // Without a profile there is nothing to hold back.
    explicit ProfileBatch(const Profile* profile);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // Ends this batch now (the outermost writes the file); false when the file could not be written.
    bool finish();

private:
    std::string path_;
    bool open_ = true;
};

} // namespace platform
