// What shotrig-play --serve keeps between requests: the scene as its files say now, the rows the
// module played for it, and the last problem. It re-plays when a file changes and plays the keys a
// page edits, always through the real module; a page is sent rows, never a second copy of the rig.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devhost/play.h"
#include "records/scene.h"
#include "rules/camera_key.h"
#include "serve/file_watch.h"
#include "serve/key_body.h"
#include "serve/live_server.h"
#include "serve/track_save.h"
#include "tools/pictures/preview_html.h"

namespace gltf {
struct FromGltfResult;
}

namespace live {

struct SessionSetup {
    std::string scenePath;
    // Reads the scene file and lays the program's flags over it; false with the message the
    // command would print.
    std::function<bool(records::Scene*, std::string*)> loadScene;
    devhost::PlayOptions play;
    // The page's heading and model for a scene.
    std::function<preview::Page(const records::Scene&)> pageOf;
    // Where the keys a page is editing are played from; removed with the session.
    std::string scratchRoot;
};

class LiveSession {
public:
    explicit LiveSession(SessionSetup setup);
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;
    ~LiveSession();

    // Reads the files and plays them now.
    void Reload();
    // One look at the files; true when the state changed and should go to the pages.
    bool Poll();

    // One line of JSON: {"generation", "error", "data" (the page's data), "keys", "key_rows",
    // "problems", "track"}.
    std::string StateJson();
    // The state for the event stream: StateJson with the data's head alone (no "rows"), and
    // "rows_id", which names the rows that played; a page takes the rows as StateBlock.
    std::string StateEvent();
    // The state's rows as a block (tools/formats/row_block.h) whose head is StateEvent's members.
    Reply StateBlock();
    std::string PageHtml(const std::string& liveLink);
    Reply PlayKeys(const KeyBody& body);
    // Saves to the track the state shows, only while the scene names it and only over the file
    // as it was loaded (or as the last save wrote it), unless the body says to overwrite.
    Reply SaveKeys(const KeyBody& body);
    // The scene's shot with these keys as a GLB, offered under a name that is not the glTF the
    // scene came from.
    Reply ExportGlb(const std::vector<CameraKey>& keys);

    std::vector<std::string> watched() const { return watch_.paths(); }
    uint64_t generation();

private:
    // Reads the scene and its track; `settled` takes a track with a partial key at its end, as the
    // host reads it, instead of waiting for the rest.
    bool ReadAll(bool settled, records::Scene* scene, std::string* trackFile, std::vector<CameraKey>* keys,
                 FileIdentity* identity, std::string* error);
    // Reads and plays the files, making the track again first when its glTF changed; true when the
    // state changed.
    bool RereadAndPlay(bool settled, bool gltfChanged);
    std::string GltfPath(const records::Scene& scene) const;
    // A new export: the track made again as from-gltf made it, over the scene's track.
    bool MakeAgain(const std::string& trackFile, records::Scene* scene, std::vector<CameraKey>* keys,
                   FileIdentity* identity, std::string* error);
    // The model and the lens of a new export, into the scene played and into its file.
    bool KeepExportedModel(const gltf::FromGltfResult& made, records::Scene* scene, std::string* error);
    bool PlayInto(const records::Scene& scene, const std::string& resourceRoot, preview::Page* page,
                  std::string* error);
    // The module's camera at each key: {"keys": [...], "key_rows": [...]}, the rows one a key.
    // A key's camera is the module's for that key alone, so those played before are kept (for
    // this scene) and only new keys are played.
    bool KeysAndCameras(const records::Scene& scene, const std::vector<CameraKey>& keys, std::string* json,
                        std::string* error);
    bool PlaceKey(const records::Scene& scene, const Placement& place, std::vector<CameraKey>* keys,
                  std::string* error);
    void Rewatch();
    // The control keys of a track made from glTF: the keys at the file's own keyframes, read
    // again only when the glTF changes.
    void FindControlSteps(const records::Scene& scene);
    // Keeps `page` among the rows sent; its id.
    uint64_t Remember(std::shared_ptr<const preview::Page> page);
    std::shared_ptr<const preview::Page> Sent(uint64_t id) const;
    // The state's members, with this text as "data".
    std::string StateMembers(const std::string& data);
    // The frame rate and first frame of the glTF the track is made from, read again when the file
    // or the animation changes; "null" in the state when they cannot be told.
    void ReadSourceFrames(const records::Scene& scene, bool gltfChanged);
    std::string SourceFramesJson() const;

    SessionSetup setup_;
    std::mutex mutex_;
    FileWatch watch_;
    uint64_t generation_ = 0;
    // The last scene and rows that played; kept on screen while the files are bad.
    std::optional<records::Scene> scene_;
    // The track the scene names now, and the one whose keys the state shows (the last that
    // played) with the file as it was when they were read.
    std::string trackFile_;
    std::string shownTrackFile_;
    FileIdentity shownIdentity_;
    std::string gltfFile_;
    // The page of the last rows that played, under the id pages know them by.
    std::shared_ptr<const preview::Page> shown_;
    uint64_t shownRowsId_ = 0;
    // The rows the state and the latest plays sent, newest last: what a play's rows are told
    // against when the page names them as its base.
    std::deque<std::pair<uint64_t, std::shared_ptr<const preview::Page>>> sent_;
    uint64_t lastRowsId_ = 0;
    std::vector<CameraKey> keys_;
    // KeysAndCameras of keys_, for the state.
    std::string keysJson_;
    // The module's camera of each key played for the scene that plays now, by the key's bytes,
    // and the frame and time of the row of the key at each place.
    std::map<std::string, std::optional<std::array<records::Point, 3>>> poseCameras_;
    std::vector<std::pair<uint64_t, uint64_t>> poseClock_;
    bool keysEditable_ = false;
    std::string error_;
    // A problem is told once the files have kept still for a while, since a writer may not be done.
    std::string pendingError_;
    int pendingPolls_ = 0;
    // The glTF changed and the track has not been made from it yet.
    bool pendingGltf_ = false;
    // The glTF's keyframes as control keys, and the glTF they were found in (empty: none known).
    std::vector<uint32_t> controlSteps_;
    std::string controlsGltf_;
    std::string sourceFramesOf_;
    double sourceFps_ = 0;
    double sourceFirstFrame_ = 0;
};

}  // namespace live
