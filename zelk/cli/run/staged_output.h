// staged_output.h -- outputs that appear whole or not at all.
//
// Every output of a render is first written under a temporary name in the folder it is meant
// for (so the final rename never crosses file systems) and only renamed into place once the
// whole render has succeeded. An object that is destroyed without being committed removes what
// it wrote, so an error or an exception anywhere leaves no partial output behind.
// Creating one checks the destination at once: a render fails before it starts, not after.
//
// Outputs only ever replace regular files: a device, a FIFO, a socket or a symbolic link where
// an output is meant to go is refused, never renamed over. A replaced file keeps its permission
// bits. commit_together() commits several outputs as one: every target is checked before the
// first rename, and when a later rename fails the files already replaced are put back.
// Main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelk::cli {

// One step of a commit: the staged file `from` takes the place of `to`. An empty `from` only
// removes `to` (a stale file of an earlier run).
struct staged_rename {
    std::string from;
    std::string to;
};

// What commit_together() needs of an output.
class staged_output {
public:
    staged_output();          // joins the live outputs abandon_staged_outputs() cleans up after
    virtual ~staged_output(); // leaves them
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;
    // The renames that put this output in place, in order.
    virtual std::vector<staged_rename> renames() const = 0;
    // Called once every rename of the commit has succeeded: the temporary files are gone.
    virtual void mark_committed() = 0;
    // Removes what an uncommitted output has written; nothing once committed. Never throws.
    virtual void remove_temporaries() noexcept = 0;

protected:
    // Leaves the live outputs; the first thing a derived destructor does, under a staging_guard,
    // so that no stop reaches an output half destroyed.
    void withdraw() noexcept;
};

// A stop that cannot wait for the main thread (see interrupt_watch.h) removes the temporary
// files of every staged output still alive. The main thread holds a staging_guard around every
// operation that makes, writes, renames or removes them, so that the removal never races one.
class staging_guard {
public:
    staging_guard();
    ~staging_guard();
    staging_guard(const staging_guard&) = delete;
    staging_guard& operator=(const staging_guard&) = delete;
};

// Any thread. Waits for a staged-file operation under way, removes the temporary files of every
// live staged output and keeps any from being made again: the caller then ends the process.
// Returns false, touching nothing, once mark_outputs_final() was called.
bool abandon_staged_outputs() noexcept;
// Main thread, under a staging_guard, once the outputs are in place: from then on a stop leaves
// the render to finish.
void mark_outputs_final() noexcept;

// Commits the outputs as one. Throws usage_error "cannot write 'PATH': REASON" when a target
// cannot be replaced; then every target is as it was before the call, and the outputs stay
// uncommitted (their destructors remove the temporary files).
void commit_together(std::span<staged_output* const> outputs);

// One output file.
class staged_file : public staged_output {
public:
    // Throws usage_error "cannot write 'PATH': REASON" when the file cannot be made there.
    explicit staged_file(std::string final_path);
    ~staged_file() override;
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    const std::string& final_path() const { return final_path_; }
    // Where to write the content meanwhile (the file exists, empty).
    const std::string& temp_path() const { return temp_path_; }
    // Replaces the temporary file's content.
    void write(std::span<const uint8_t> bytes);
    // Renames the temporary file to the final name. Throws usage_error on failure.
    void commit();

    std::vector<staged_rename> renames() const override;
    void mark_committed() override { committed_ = true; }
    void remove_temporaries() noexcept override;

private:
    std::string final_path_;
    std::string temp_path_;
    bool committed_ = false;
};

// A folder of numbered frames: frame-00000.png, frame-00001.png, ...
// Committing also removes the frames of that pattern an earlier, longer run left beyond the
// last one written; nothing else in the folder is touched.
class staged_frames : public staged_output {
public:
    // Creates the folder when it does not exist (its parent must). Throws usage_error.
    explicit staged_frames(std::string folder);
    ~staged_frames() override;
    staged_frames(const staged_frames&) = delete;
    staged_frames& operator=(const staged_frames&) = delete;

    // The temporary path of frame `index` (0, 1, 2, ... in order).
    std::string temp_path_for(int64_t index);
    int64_t count() const { return static_cast<int64_t>(names_.size()); }
    // Moves every frame to its final name. Throws usage_error on failure.
    void commit();

    std::vector<staged_rename> renames() const override;
    void mark_committed() override;
    void remove_temporaries() noexcept override;

    // The final name of frame `index`.
    static std::string frame_name(int64_t index);
    // The index of a name of the frame pattern ("frame-" digits ".png"), or -1.
    static int64_t frame_index(const std::string& name);

private:
    std::string folder_;
    std::string temp_folder_;
    bool created_folder_ = false;
    bool committed_ = false;
    std::vector<std::string> names_;
};

} // namespace zelk::cli
