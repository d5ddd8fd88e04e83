// The shared DATs and the identities found ahead.
#include "run/identify/dat_collection.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvane::run {
namespace {

// How many files each thread may be ahead of the runs: enough to keep every core busy while a
// run writes, few enough that the identities waiting stay small.
constexpr std::size_t kAheadPerThread = 4;

struct Found {
    DumpIdentity identity;
    FileIdentity file;
    std::uint64_t size = 0;
};

} // namespace

struct DatCollection::Ahead {
    const ops::identify::DatIndex& index;
    std::vector<std::string> files;
    std::vector<std::optional<Found>> found;
    std::vector<bool> done;
    std::size_t next = 0;   // the next file to start
    std::size_t cursor = 0; // the next file a run may take
    std::size_t window = 0;
    bool stopping = false;
    mutable std::mutex mutex;
    mutable std::condition_variable windowMoved; // the workers wait for it
    mutable std::condition_variable fileDone;    // a run waits for its file
    std::vector<std::thread> threads;

    explicit Ahead(const ops::identify::DatIndex& index_) : index(index_) {}

    ~Ahead() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        windowMoved.notify_all();
        fileDone.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    void work() {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex);
                windowMoved.wait(lock, [&] {
                    return stopping || next >= files.size() || next < cursor + window;
                });
                if (stopping || next >= files.size()) {
                    return;
                }
                k = next++;
            }
            std::optional<Found> result;
            try {
                if (files[k] != "-") {
                    SourceFile source = SourceFile::open(files[k], SourcePolicy::FilesOnly);
                    if (source.kind() == FileKind::Regular && source.size().value_or(0) > 0) {
                        // One thread per dump: the cores are spread over the dumps.
                        result = Found{identifySource(source, index, 0, 1), source.identity(),
                                       *source.size()};
                    }
                }
            } catch (...) {
                // The run meets the fault again and reports it.
                result.reset();
            }
            {
                const std::lock_guard lock(mutex);
                found[k] = std::move(result);
                done[k] = true;
            }
            fileDone.notify_all();
        }
    }

    // The place of `path` among the files not taken yet (waiting for it to be read), or
    // nothing.
    std::optional<std::size_t> placeOf(const std::string& path,
                                       std::unique_lock<std::mutex>& lock) const {
        const auto begin = files.begin() + static_cast<std::ptrdiff_t>(cursor);
        const auto at = std::find(begin, files.end(), path);
        if (at == files.end()) {
            return std::nullopt;
        }
        const auto k = static_cast<std::size_t>(at - files.begin());
        if (k >= cursor + window) {
            return std::nullopt; // not started, and the window would never reach it
        }
        fileDone.wait(lock, [&] { return done[k] || stopping; });
        return done[k] ? std::optional(k) : std::nullopt;
    }

    // The files up to `k` are passed: their identities go, the window moves on.
    void passTo(std::size_t k) {
        for (std::size_t passed = cursor; passed <= k && passed < files.size(); ++passed) {
            found[passed].reset();
        }
        cursor = std::max(cursor, k + 1);
    }
};

DatCollection::DatCollection(LoadedDats dats) : dats_(std::move(dats)) {}

DatCollection::~DatCollection() = default;

std::shared_ptr<DatCollection> DatCollection::load(const std::vector<std::string>& paths,
                                                   const std::atomic<bool>* cancelled) {
    return std::make_shared<DatCollection>(loadDats(paths, cancelled));
}

void DatCollection::identifyAhead(std::vector<std::string> files, unsigned threads) {
    ahead_.reset();
    if (threads == 0) {
        threads = std::max(1U, std::thread::hardware_concurrency());
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, files.size()));
    if (threads == 0) {
        return;
    }
    ahead_ = std::make_unique<Ahead>(dats_.index);
    ahead_->found.resize(files.size());
    ahead_->done.assign(files.size(), false);
    ahead_->files = std::move(files);
    ahead_->window = kAheadPerThread * threads;
    for (unsigned k = 0; k < threads; ++k) {
        ahead_->threads.emplace_back([ahead = ahead_.get()] { ahead->work(); });
    }
}

std::optional<DumpIdentity> DatCollection::takeAhead(const SourceFile& source) const {
    if (!ahead_) {
        return std::nullopt;
    }
    Ahead& ahead = *ahead_;
    std::unique_lock lock(ahead.mutex);
    const std::optional<std::size_t> k = ahead.placeOf(source.path(), lock);
    if (!k) {
        // A file far past the window (the runs before it skipped): the window moves to it.
        const auto at = std::find(ahead.files.begin() + static_cast<std::ptrdiff_t>(ahead.cursor),
                                  ahead.files.end(), source.path());
        if (at != ahead.files.end()) {
            ahead.passTo(static_cast<std::size_t>(at - ahead.files.begin()));
            lock.unlock();
            ahead.windowMoved.notify_all();
        }
        return std::nullopt;
    }
    std::optional<Found> found = std::move(ahead.found[*k]);
    // Files passed over are dropped: their runs were skipped.
    const std::size_t before = ahead.cursor;
    ahead.passTo(*k);
    const std::size_t moved = ahead.cursor - before;
    lock.unlock();
    // As many workers may start as files left the window.
    if (moved == 1) {
        ahead.windowMoved.notify_one();
    } else {
        ahead.windowMoved.notify_all();
    }
    if (!found || !(found->file == source.identity()) || source.size() != found->size) {
        return std::nullopt;
    }
    return std::move(found->identity);
}

std::optional<DumpIdentity> DatCollection::peekAhead(const std::string& path) const {
    if (!ahead_) {
        return std::nullopt;
    }
    std::unique_lock lock(ahead_->mutex);
    const std::optional<std::size_t> k = ahead_->placeOf(path, lock);
    if (!k || !ahead_->found[*k]) {
        return std::nullopt;
    }
    return ahead_->found[*k]->identity;
}

std::shared_ptr<const DatCollection> collectionOf(const IdentifyJob& job) {
    if (const auto* loaded = dynamic_cast<const DatCollection*>(job.loaded.get())) {
        return std::shared_ptr<const DatCollection>(job.loaded, loaded);
    }
    return DatCollection::load(job.dats);
}

} // namespace morvane::run
