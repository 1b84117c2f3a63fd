// staged_output.h -- outputs that appear whole or not at all.
//
// Every output of a render is first written under a temporary name in the folder it is meant
// for (so the final rename never crosses file systems) and only renamed into place once the
// whole render has succeeded. An object that is destroyed without commit() removes what it
// wrote, so an error or an exception anywhere leaves no partial output behind.
// Creating one checks the destination at once: a render fails before it starts, not after.
// Main thread.
#ifndef ZELK_CLI_STAGED_OUTPUT_H
#define ZELK_CLI_STAGED_OUTPUT_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelk::cli {

// One output file.
class staged_file {
public:
    // Throws usage_error "cannot write 'PATH': REASON" when the file cannot be made there.
    explicit staged_file(std::string final_path);
    ~staged_file();
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    const std::string& final_path() const { return final_path_; }
    // Where to write the content meanwhile (the file exists, empty).
    const std::string& temp_path() const { return temp_path_; }
    // Replaces the temporary file's content.
    void write(std::span<const uint8_t> bytes);
    // Renames the temporary file to the final name. Throws usage_error on failure.
    void commit();

private:
    std::string final_path_;
    std::string temp_path_;
    bool committed_ = false;
};

// A folder of numbered frames: frame-00000.png, frame-00001.png, ...
class staged_frames {
public:
    // Creates the folder when it does not exist (its parent must). Throws usage_error.
    explicit staged_frames(std::string folder);
    ~staged_frames();
    staged_frames(const staged_frames&) = delete;
    staged_frames& operator=(const staged_frames&) = delete;

    // The temporary path of frame `index` (0, 1, 2, ... in order).
    std::string temp_path_for(int64_t index);
    int64_t count() const { return static_cast<int64_t>(names_.size()); }
    // Moves every frame to its final name. Throws usage_error on failure.
    void commit();

    // The final name of frame `index`.
    static std::string frame_name(int64_t index);

private:
    std::string folder_;
    std::string temp_folder_;
    bool created_folder_ = false;
    bool committed_ = false;
    std::vector<std::string> names_;
};

} // namespace zelk::cli

#endif // ZELK_CLI_STAGED_OUTPUT_H
