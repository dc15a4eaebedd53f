/*
 * Runs WebRTC calls on GStreamer: a connection is one pipeline around a webrtcbin, with local
 * tracks encoded into it and remote pads decoded out of it. getUserMedia probes the devices and
 * makes labelled tracks; a device is opened only when addTrack builds its branch. GStreamer's
 * threads reach a connection through its PeerLink, which queues work to the connection's thread.
 * Closing cuts that link first and then hands the pipeline to a teardown, counted in a
 * process-wide total that the platform's destructor waits on.
 */
#include "desktop/platform/gst_webrtc_platform.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

#include "desktop/platform/plain_sdp.h"
#include "shared/util/log.h"

namespace brenvoly {

// ---- Devices --------------------------------------------------------------------------------------

struct GstWebRtcPlatform::Devices {
    // Guards both lists, since the platform and its connections share this object. nameOf takes no
    // lock, so callers naming a listed device hold the mutex themselves.
    std::mutex mutex;
    // An entry holds one reference, dropped when a probe of its kind replaces the list or in the
    // destructor. A microphone reported as default stands first, so index 0 opens it.
    std::vector<GstDevice*> microphones;
    std::vector<GstDevice*> cameras;

    ~Devices() { clear(); }
    void clear() {
        for (GstDevice* d : microphones) gst_object_unref(d);
        for (GstDevice* d : cameras) gst_object_unref(d);
        microphones.clear();
        cameras.clear();
    }
    // Replaces the list of a requested kind and leaves the other as it was, so an audio-only call
    // keeps the cameras found earlier. The search runs before the lock is taken, so a slow one
    // does not hold up readers of the current lists.
    void probe(bool audio, bool video) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        if (audio) gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        if (video) gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        GList* found = gst_device_monitor_get_devices(monitor);
        std::lock_guard lock(mutex);
        if (audio) {
            for (GstDevice* d : microphones) gst_object_unref(d);
            microphones.clear();
        }
        if (video) {
            for (GstDevice* d : cameras) gst_object_unref(d);
            cameras.clear();
        }
        for (GList* l = found; l; l = l->next) {
            GstDevice* d = GST_DEVICE(l->data);
            if (audio && gst_device_has_classes(d, "Audio/Source")) {
                // The default source first.
                GstStructure* props = gst_device_get_properties(d);
                // Stays FALSE when the device has no properties or no such field, and that
                // microphone is then appended in the order found. With A, B and a default C the
                // list becomes C, A, B.
                gboolean isDefault = FALSE;
                if (props) {
                    gst_structure_get_boolean(props, "is-default", &isDefault);
                    gst_structure_free(props);
                }
                gst_object_ref(d);
                if (isDefault) microphones.insert(microphones.begin(), d);
                else microphones.push_back(d);
            } else if (video && gst_device_has_classes(d, "Video/Source")) {
                gst_object_ref(d);
                cameras.push_back(d);
            }
        }
        g_list_free_full(found, gst_object_unref);
        gst_object_unref(monitor);
    }
    static QString nameOf(GstDevice* d) {
        gchar* n = gst_device_get_display_name(d);
        QString out = QString::fromUtf8(n ? n : "");
        g_free(n);
        return out;
    }
    // Makes a source element for the device at `index`, wrapped into the list, or answers null
    // when none is known. The new element has no parent yet, so the caller has to add it to a bin
    // or unref it.
    GstElement* createElement(bool camera, int index) {
        std::lock_guard lock(mutex);
        auto& list = camera ? cameras : microphones;
        if (list.empty()) return nullptr;
        // The second modulo makes negative indexes valid too: with 3 cameras, index 4 gives 1 and
        // index -1 gives (-1 + 3) % 3 = 2.
        const int i = ((index % static_cast<int>(list.size())) + static_cast<int>(list.size())) %
                      static_cast<int>(list.size());
        return gst_device_create_element(list[i], nullptr);
    }
    int cameraCount() {
        std::lock_guard lock(mutex);
        return static_cast<int>(cameras.size());
    }
};

namespace {

void ensureGstInit() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Throws instead of returning null, so callers can use the element unchecked and a missing plugin
// is reported by its factory name.
GstElement* make(const char* factory, const char* name = nullptr) {
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e) throw std::runtime_error(std::string("GStreamer element missing: ") + factory);
    return e;
}

GstElement* capsFilter(const char* caps) {
    GstElement* f = make("capsfilter");
    GstCaps* c = gst_caps_from_string(caps);
    g_object_set(f, "caps", c, nullptr);
    gst_caps_unref(c);
    return f;
}

// Adds the elements to the bin and links them in a chain; with `sync` it also brings them to the
// bin's state (else the caller does, once everything downstream is linked).
void addChain(GstBin* bin, std::initializer_list<GstElement*> chain, bool sync = true) {
    // The bin takes over the elements first, because linking needs both ends under the same
    // parent.
    for (GstElement* e : chain) gst_bin_add(bin, e);
    GstElement* prev = nullptr;
    for (GstElement* e : chain) {
        if (prev && !gst_element_link(prev, e)) {
            throw std::runtime_error(std::string("cannot link ") + GST_ELEMENT_NAME(prev) + " to " + GST_ELEMENT_NAME(e));
        }
        prev = e;
    }
    if (!sync) return;
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
}

// Brings the elements to their bin's state, the last (downstream) first, so no source pushes
// into a branch that is not running yet.
void syncAll(std::initializer_list<GstElement*> elements) {
    std::vector<GstElement*> list(elements);
    for (auto it = list.rbegin(); it != list.rend(); ++it) gst_element_sync_state_with_parent(*it);
}

// libnice leaves loopback out of its host candidates; tests on one machine need it.
void addLocalAddresses(GstElement* webrtc, const QStringList& addresses) {
    if (addresses.isEmpty()) return;
    // Loaded once per process and never unloaded, so the function pointers below stay valid. A
    // failed load is remembered as well: later connections log the same line without trying again.
    static void* lib = dlopen("libnice.so.10", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        logLine(QStringLiteral("WebRTC: libnice not found, no extra local addresses"));
        return;
    }
    using NewFn = void* (*)();
    using SetFn = gboolean (*)(void*, const gchar*);
    using AddFn = gboolean (*)(void*, void*);
    using FreeFn = void (*)(void*);
    auto newAddress = reinterpret_cast<NewFn>(dlsym(lib, "nice_address_new"));
    auto setAddress = reinterpret_cast<SetFn>(dlsym(lib, "nice_address_set_from_string"));
    auto addAddress = reinterpret_cast<AddFn>(dlsym(lib, "nice_agent_add_local_address"));
    auto freeAddress = reinterpret_cast<FreeFn>(dlsym(lib, "nice_address_free"));
    if (!newAddress || !setAddress || !addAddress || !freeAddress) return;
    // webrtcbin's ICE object wraps the libnice agent, so it takes two reads to get there. Both
    // hand out references, released in reverse order below.
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return;
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        for (const QString& a : addresses) {
            void* address = newAddress();
            if (setAddress(address, a.toUtf8().constData())) addAddress(agent, address);
            freeAddress(address);
        }
        g_object_unref(agent);
    }
    g_object_unref(ice);
}

// Pipelines being brought down on threads of their own: setting a pipeline to NULL waits for
// webrtcbin to finish what it works on, which must never hold the window's thread.
struct Closing {
    std::mutex mutex;
    std::condition_variable done;
    // Teardowns begun but not finished, over all platform objects of the process.
    int count = 0;
};

Closing& closing() {
    // Never destroyed: a teardown thread may still end after static destructors ran.
    static Closing* c = new Closing;
    return *c;
}

struct PromiseResult {
    bool ok = true;
    QString error;
    QString sdp;
};

// Turns a GstPromise into a QFuture that the UI thread can await.
struct PromiseBridge {
    // Allocated by newPromise and deleted by onPromiseChanged, so it lives until the request is
    // settled.
    QPromise<PromiseResult> promise;
    const char* field = nullptr;  // "offer" / "answer" to read a description from the reply
};

// Runs on whichever thread settles the promise, so it only translates the reply into a
// PromiseResult and finishes the QPromise; the coroutine awaiting the future goes on in its own
// thread. A promise settles once, which is why the bridge can be deleted here.
void onPromiseChanged(GstPromise* promise, gpointer data) {
    auto* bridge = static_cast<PromiseBridge*>(data);
    PromiseResult result;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        result.ok = false;
        result.error = QStringLiteral("no reply");
    } else {
        const GstStructure* reply = gst_promise_get_reply(promise);
        // webrtcbin replies to a rejected request too, with an `error` field, so this test comes
        // before reading a description.
        if (reply && gst_structure_has_field(reply, "error")) {
            GError* error = nullptr;
            gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
            result.ok = false;
            result.error = QString::fromUtf8(error ? error->message : "failed");
            if (error) g_error_free(error);
        } else if (bridge->field) {
            GstWebRTCSessionDescription* desc = nullptr;
            if (reply) gst_structure_get(reply, bridge->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
            if (!desc) {
                result.ok = false;
                result.error = QStringLiteral("no description");
            } else {
                gchar* text = gst_sdp_message_as_text(desc->sdp);
                result.sdp = QString::fromUtf8(text);
                g_free(text);
                gst_webrtc_session_description_free(desc);
            }
        }
    }
    bridge->promise.addResult(result);
    bridge->promise.finish();
    gst_promise_unref(promise);
    delete bridge;
}

// Pairs a GstPromise to pass to a webrtcbin signal with the future to co_await. A null `field`
// asks just for success or failure, as setting a description does.
std::pair<GstPromise*, QFuture<PromiseResult>> newPromise(const char* field) {
    auto* bridge = new PromiseBridge;
    bridge->field = field;
    // Started before webrtcbin sees the promise: the reply may come on another thread before the
    // caller awaits, and the future then keeps the result.
    bridge->promise.start();
    QFuture<PromiseResult> future = bridge->promise.future();
    GstPromise* promise = gst_promise_new_with_change_func(onPromiseChanged, bridge, nullptr);
    gst_promise_ref(promise);  // released by the change function
    return {promise, future};
}

GstWebRTCSessionDescription* toGst(const SessionDescription& d) {
    // The parser reads what is not plain SDP otherwise than every guard before it.
    if (!PlainSdp::lines(d.sdp)) throw std::runtime_error("session description is not plain SDP");
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), &sdp);
    if (!sdp) throw std::runtime_error("unreadable session description");
    const GstWebRTCSDPType type = d.type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER
                                  : d.type == QLatin1String("pranswer") ? GST_WEBRTC_SDP_TYPE_PRANSWER
                                                                        : GST_WEBRTC_SDP_TYPE_OFFER;
    return gst_webrtc_session_description_new(type, sdp);
}

std::optional<SessionDescription> readDescription(GstElement* webrtc, const char* property) {
    GstWebRTCSessionDescription* desc = nullptr;
    g_object_get(webrtc, property, &desc, nullptr);
    if (!desc) return std::nullopt;
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    SessionDescription out{QString::fromUtf8(text), QString::fromUtf8(gst_webrtc_sdp_type_to_string(desc->type))};
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return out;
}

IceConnectionState mapIce(GstWebRTCICEConnectionState s) {
    switch (s) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return IceConnectionState::newState;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return IceConnectionState::checking;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return IceConnectionState::connected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return IceConnectionState::completed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return IceConnectionState::failed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return IceConnectionState::disconnected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return IceConnectionState::closed;
    }
    return IceConnectionState::newState;
}

// A certificate in PEM as GStreamer's DTLS elements give it, DER-encoded; empty when the text holds
// no certificate.
QByteArray derFromPem(const gchar* pem) {
    if (!pem || !*pem) return {};
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (!bio) return {};
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate) return {};
    QByteArray der;
    // i2d_X509 is called twice: without a buffer it gives the length, then it writes the bytes.
    // The second call moves `out` past what it wrote, so it gets a pointer of its own; a differing
    // length clears the result.
    const int length = i2d_X509(certificate, nullptr);
    if (length > 0) {
        der.resize(length);
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        if (i2d_X509(certificate, &out) != length) der.clear();
    }
    X509_free(certificate);
    return der;
}

// The certificates the other party used on webrtcbin's DTLS transports (one per transport, which
// transceivers share under bundling), DER-encoded; an empty entry where none can be read.
QList<QByteArray> remoteCertificatesOf(GstElement* webrtc) {
    QList<QByteArray> out;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers) return out;
    // Holds a reference to each transport counted so far. Under bundling an audio and a video
    // transceiver give four ends with one transport, hence one entry. Keeping the references until
    // the end also means no address compared here can be reused by a new object.
    std::vector<GstWebRTCDTLSTransport*> seen;
    for (guint i = 0; i < transceivers->len; ++i) {
        GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        for (const char* end : {"sender", "receiver"}) {
            GObject* side = nullptr;
            g_object_get(transceiver, end, &side, nullptr);
            if (!side) continue;
            GstWebRTCDTLSTransport* transport = nullptr;
            g_object_get(side, "transport", &transport, nullptr);
            g_object_unref(side);
            if (!transport) continue;
            if (std::find(seen.begin(), seen.end(), transport) != seen.end()) {
                gst_object_unref(transport);
                continue;
            }
            seen.push_back(transport);
            gchar* pem = nullptr;
            g_object_get(transport, "remote-certificate", &pem, nullptr);
            // Appended even when empty, so the list keeps one entry per transport and an
            // unreadable certificate stays visible to the receiver.
            out << derFromPem(pem);
            g_free(pem);
        }
    }
    for (GstWebRTCDTLSTransport* transport : seen) gst_object_unref(transport);
    g_array_unref(transceivers);
    return out;
}

// "stun:host:port" -> "stun://host:port"
QString stunUri(const QString& url) {
    QString rest = url;
    if (rest.startsWith(QLatin1String("stun:"))) rest = rest.mid(5);
    while (rest.startsWith(QLatin1Char('/'))) rest = rest.mid(1);
    return QStringLiteral("stun://") + rest;
}

// Turns one BGRx frame into an image with memory of its own, or a null image if size or data are
// missing. Both kinds of appsink sit behind a BGRx caps filter, whose byte order is that of
// Format_RGB32 on little-endian machines.
QImage imageFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) return {};
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    if (width <= 0 || height <= 0) return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage image;
    // Four bytes per pixel and no row padding: 320 x 240 gives a stride of 1280 and needs 307200
    // bytes. A smaller buffer is not read.
    const qsizetype stride = static_cast<qsizetype>(width) * 4;
    if (map.size >= static_cast<gsize>(stride * height)) {
        // The QImage constructor only wraps the mapped memory, which may not be used after the
        // unmap below; copy() detaches the image from it.
        image = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
    }
    gst_buffer_unmap(buffer, &map);
    return image;
}

}  // namespace

// ---- Peer connection ------------------------------------------------------------------------------

class GstPeerConnection;

// What GStreamer's threads reach of a peer connection. It outlives the connection for as long as
// the pipeline runs (its teardown holds it), so a callback still running while the connection is
// closed and deleted reads nothing freed; events for the connection are posted only while it is
// open (under the mutex, which closing takes).
struct PeerLink : std::enable_shared_from_this<PeerLink> {
    // Read without the mutex by callbacks as an early way out; post() tests it again under the
    // mutex, which is the check that counts.
    std::atomic<bool> closing{false};
    std::mutex mutex;
    // Null once closing begins. A non-null value seen under the mutex means that close(), and so
    // the destructor, has not got past its own locking of it.
    GstPeerConnection* pc = nullptr;
    // Valid until the teardown, which outlives every callback.
    GstElement* pipeline = nullptr;
    bool playRemoteAudio = true;
    std::weak_ptr<MediaStream> remote;

    // Runs `fn` on the connection's (UI) thread, unless it is closed by then.
    template <typename Fn>
    void post(Fn fn);
};

// Its members belong to the thread that created it. GStreamer's threads get a PeerLink instead of
// `this`; only the bus watch carries the object itself, as the main loop dispatches it. `closed_`
// is for the connection's thread, `link_->closing` for the others.
class GstPeerConnection : public PeerConnection {
public:
    GstPeerConnection(const GstWebRtcOptions& options, std::shared_ptr<GstWebRtcPlatform::Devices> devices,
                      const RtcConfiguration& configuration)
        : options_(options), devices_(std::move(devices)), link_(std::make_shared<PeerLink>()) {
        ensureGstInit();
        remote_ = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
        pipeline_ = gst_pipeline_new(nullptr);
        link_->pc = this;
        link_->pipeline = pipeline_;
        link_->playRemoteAudio = options_.playRemoteAudio;
        link_->remote = remote_;
        webrtc_ = make("webrtcbin");
        gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
        if (options_.useIceServers && !configuration.iceServerUrls.isEmpty()) {
            // webrtcbin takes one STUN server.
            g_object_set(webrtc_, "stun-server", stunUri(configuration.iceServerUrls.front()).toUtf8().constData(),
                         nullptr);
        }
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        addLocalAddresses(webrtc_, options_.extraLocalAddresses);
        // GStreamer keeps this bare pointer as callback data. It stays valid because tearDown
        // holds the shared link until the pipeline has been set to NULL.
        PeerLink* link = link_.get();
        g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&GstPeerConnection::onIceCandidate), link);
        g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(&GstPeerConnection::onIceStateNotify), link);
        g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&GstPeerConnection::onConnectionStateNotify), link);
        g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&GstPeerConnection::onPadAdded), link);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        busWatch_ = gst_bus_add_watch(bus, &GstPeerConnection::onBusMessage, this);
        gst_object_unref(bus);
        // The pipeline plays from here on, before it has any track; addTrack and the decoders
        // later add their branches while it runs. On failure close() is called by hand, because an
        // object whose constructor throws gets no destructor call.
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            close();
            throw std::runtime_error("the media pipeline does not start");
        }
    }

    ~GstPeerConnection() override { close(); }

    void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream> stream) override {
        if (closed_) return;
        if (track->kind() == MediaKind::audio) addAudio(track);
        else addVideo(track, stream);
    }

    // Awaits webrtcbin's reply without blocking the thread. After the co_await only locals are
    // used, here as in createAnswer and setDescription, so the resumed part reads nothing of a
    // connection closed meanwhile.
    QCoro::Task<SessionDescription> createOffer() override {
        auto [promise, future] = newPromise("offer");
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
        PromiseResult r = co_await future;
        if (!r.ok) throw std::runtime_error("create offer: " + r.error.toStdString());
        co_return SessionDescription{r.sdp, QStringLiteral("offer")};
    }

    QCoro::Task<SessionDescription> createAnswer() override {
        auto [promise, future] = newPromise("answer");
        g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
        PromiseResult r = co_await future;
        if (!r.ok) throw std::runtime_error("create answer: " + r.error.toStdString());
        co_return SessionDescription{r.sdp, QStringLiteral("answer")};
    }

    QCoro::Task<void> setLocalDescription(SessionDescription description) override {
        co_await setDescription("set-local-description", description);
    }

    QCoro::Task<void> setRemoteDescription(SessionDescription description) override {
        co_await setDescription("set-remote-description", description);
    }

    QCoro::Task<void> addIceCandidate(IceCandidate candidate) override {
        // An empty candidate, the usual mark for the end of the list, is not passed on. The media
        // line is chosen by index alone, 0 when the sender gave none; sdpMid is not consulted.
        if (closed_ || candidate.candidate.isEmpty()) co_return;
        const guint index = static_cast<guint>(candidate.sdpMLineIndex.value_or(0));
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", index, candidate.candidate.toUtf8().constData());
        co_return;
    }

    std::optional<SessionDescription> localDescription() const override {
        if (closed_) return std::nullopt;
        return readDescription(webrtc_, "local-description");
    }
    std::optional<SessionDescription> remoteDescription() const override {
        if (closed_) return std::nullopt;
        return readDescription(webrtc_, "remote-description");
    }

    // Returns at once: the pipeline is brought down on a thread of its own, which keeps it (and
    // what its callbacks reach) alive until webrtcbin has finished whatever it works on.
    void close() override {
        if (closed_) return;
        // Set first, so a second call, such as the destructor's after an explicit close(), returns
        // at the top.
        closed_ = true;
        {
            // Waits for a post() in progress and stops later ones: once the lock is released, no
            // GStreamer thread can reach the connection through the link.
            std::lock_guard lock(link_->mutex);
            link_->closing.store(true);
            link_->pc = nullptr;
        }
        // The handlers use raw element pointers whose references move to the teardown below, so
        // they have to go first.
        for (auto& c : trackConnections_) QObject::disconnect(c);
        trackConnections_.clear();
        if (busWatch_) g_source_remove(busWatch_);
        busWatch_ = 0;
        // Stops new callbacks from webrtcbin. Those already running, and those of decoders and
        // sinks, still reach the link and leave on its `closing` flag.
        if (webrtc_) g_signal_handlers_disconnect_by_data(webrtc_, link_.get());
        GstElement* pipeline = pipeline_;
        std::vector<GstElement*> refs = std::move(ownedRefs_);
        ownedRefs_.clear();
        pipeline_ = nullptr;
        webrtc_ = nullptr;
        currentVideoSource_ = nullptr;
        tearDown(pipeline, std::move(refs), link_, options_.startThread);
    }

private:
    // Takes over the pipeline, the extra element references and a share of the link. The options
    // may supply the thread through `startThread`; without it a detached one is used.
    static void tearDown(GstElement* pipeline, std::vector<GstElement*> refs, std::shared_ptr<PeerLink> link,
                         const std::function<void(std::function<void()>)>& startThread) {
        {
            // Counted before the thread starts, so a platform destroyed right after close()
            // already waits for it.
            std::lock_guard lock(closing().mutex);
            ++closing().count;
        }
        // Shared, and done once, so that it is still there when no thread takes it.
        struct Work {
            std::atomic<bool> done{false};
            GstElement* pipeline;
            std::vector<GstElement*> refs;
            std::shared_ptr<PeerLink> link;
        };
        auto work = std::make_shared<Work>();
        work->pipeline = pipeline;
        work->refs = std::move(refs);
        work->link = std::move(link);
        const auto run = [work] {
            // Whoever comes first does the work: if `startThread` throws after `run` has begun
            // elsewhere, the fallback below finds `done` set and returns.
            if (work->done.exchange(true)) return;
            // The state change comes first because it ends the streaming threads; after it no
            // callback uses the elements or the link, which can then be released.
            if (work->pipeline) gst_element_set_state(work->pipeline, GST_STATE_NULL);
            for (GstElement* e : work->refs) gst_object_unref(e);
            if (work->pipeline) gst_object_unref(work->pipeline);
            work->link.reset();
            // Lowered last, once the pipeline, the elements and the link are released, since a
            // waiting destructor may return as soon as this lock is free.
            std::lock_guard lock(closing().mutex);
            --closing().count;
            closing().done.notify_all();
        };
        try {
            if (startThread) startThread(run);
            else std::thread(run).detach();
        } catch (const std::exception& e) {
            // No thread to be had: brought down here, which may wait for webrtcbin, rather than
            // never (and a platform destructor that waits for it forever).
            logLine(QStringLiteral("WebRTC: no thread for closing a connection (") + QString::fromUtf8(e.what()) +
                    QStringLiteral("), closing it in place"));
            run();
        }
    }

    QCoro::Task<void> setDescription(const char* signal, SessionDescription description) {
        if (closed_) throw std::runtime_error("connection closed");
        GstWebRTCSessionDescription* desc = toGst(description);
        auto [promise, future] = newPromise(nullptr);
        g_signal_emit_by_name(webrtc_, signal, desc, promise);
        gst_webrtc_session_description_free(desc);
        PromiseResult r = co_await future;
        if (!r.ok) throw std::runtime_error(std::string(signal) + ": " + r.error.toStdString());
    }

    // Gives a quiet test tone, or the first microphone of the last probe, which is the default one
    // if the system names it. With none listed, autoaudiosrc picks a source itself.
    GstElement* audioSource() {
        if (options_.audioSource == GstWebRtcOptions::Source::test) {
            GstElement* src = make("audiotestsrc");
            g_object_set(src, "is-live", TRUE, "volume", 0.05, nullptr);
            return src;
        }
        GstElement* src = devices_->createElement(false, 0);
        if (!src) src = make("autoaudiosrc");
        return src;
    }

    // Unlike audio there is no fallback: without a camera this throws. addVideo calls it before
    // adding anything, so the pipeline is unchanged by then.
    GstElement* videoSource(int cameraIndex) {
        if (options_.videoSource == GstWebRtcOptions::Source::test) {
            GstElement* src = make("videotestsrc");
            g_object_set(src, "is-live", TRUE, nullptr);
            gst_util_set_object_arg(G_OBJECT(src), "pattern", cameraIndex % 2 == 0 ? "ball" : "smpte");
            return src;
        }
        GstElement* src = devices_->createElement(true, cameraIndex);
        if (!src) throw MediaDeviceMissing(MediaKind::video, "no camera");
        return src;
    }

    // Sends the microphone as Opus over RTP. Muting works on the volume element before the
    // encoder, so a disabled track keeps its stream running with silence in it.
    void addAudio(const std::shared_ptr<MediaTrack>& track) {
        GstBin* bin = GST_BIN(pipeline_);
        GstElement* src = audioSource();
        GstElement* volume = make("volume");
        g_object_set(volume, "mute", track->enabled() ? FALSE : TRUE, nullptr);
        GstElement* enc = make("opusenc");
        GstElement* pay = make("rtpopuspay");
        // Audio uses payload type 96 and video 97; they must differ, as both share one bundled
        // transport. The caps filter behind the payloader has to name the same number, or the two
        // do not negotiate.
        g_object_set(pay, "pt", 96, nullptr);
        GstElement* rtpCaps = capsFilter("application/x-rtp,media=audio,encoding-name=OPUS,payload=96,clock-rate=48000");
        GstElement* convert = make("audioconvert");
        GstElement* resample = make("audioresample");
        GstElement* queue = make("queue");
        // Not started yet: a source running before the webrtcbin pad is linked would push into an
        // open end and stop with an error.
        addChain(bin, {src, convert, resample, volume, queue, enc, pay, rtpCaps}, false);
        linkToWebrtc(GST_ELEMENT(gst_object_ref(rtpCaps)));
        syncAll({src, convert, resample, volume, queue, enc, pay, rtpCaps});
        // A reference for the handlers below, kept in ownedRefs_ until the teardown, which starts
        // after they are disconnected.
        gst_object_ref(volume);
        GstElement* volumeRef = volume;
        trackConnections_.push_back(QObject::connect(track.get(), &MediaTrack::enabledChanged, this,
                                                     [volumeRef](bool enabled) {
                                                         g_object_set(volumeRef, "mute", enabled ? FALSE : TRUE, nullptr);
                                                     }));
        trackConnections_.push_back(QObject::connect(track.get(), &MediaTrack::ended, this, [volumeRef] {
            g_object_set(volumeRef, "mute", TRUE, nullptr);
        }));
        ownedRefs_.push_back(volumeRef);
    }

    void addVideo(const std::shared_ptr<MediaTrack>& track, const std::shared_ptr<MediaStream>& stream) {
        GstBin* bin = GST_BIN(pipeline_);
        const bool test = options_.videoSource == GstWebRtcOptions::Source::test;
        GstElement* src = videoSource(track->cameraIndex());
        GstElement* tee = make("tee");
        // Lets the tee carry on while no branch is linked, instead of failing the source.
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        const char* size = test ? "video/x-raw,width=320,height=240,framerate=15/1" : "video/x-raw,width=1280,height=720";
        GstElement* convert = make("videoconvert");
        GstElement* scale = make("videoscale");
        GstElement* sizeCaps = capsFilter(size);
        addChain(bin, {src, convert, scale, sizeCaps, tee}, false);
        // To the other party.
        GstElement* valve = make("valve");
        // The valve sits behind the tee and before the encoder: a disabled track costs no encoding
        // and sends no picture, while the preview goes on.
        g_object_set(valve, "drop", track->enabled() ? FALSE : TRUE, nullptr);
        GstElement* enc = make("vp8enc");
        // A deadline of 1 is the encoder's realtime setting; the property is 64 bits wide, so the
        // variadic call needs a 64-bit constant. A key frame comes at least every 30 frames, which
        // is 2 seconds at the test picture's 15 per second.
        g_object_set(enc, "deadline", G_GINT64_CONSTANT(1), "keyframe-max-dist", 30, nullptr);
        GstElement* pay = make("rtpvp8pay");
        g_object_set(pay, "pt", 97, nullptr);
        GstElement* sendQueue = make("queue");
        GstElement* rtpCaps = capsFilter("application/x-rtp,media=video,encoding-name=VP8,payload=97,clock-rate=90000");
        addChain(bin, {sendQueue, valve, enc, pay, rtpCaps}, false);
        gst_element_link(tee, sendQueue);
        linkToWebrtc(GST_ELEMENT(gst_object_ref(rtpCaps)));
        // The local preview.
        GstElement* previewQueue = make("queue");
        // Holds one frame and drops the older one (leaky 2, downstream), so a slow preview does
        // not back up into the tee and delay the sent picture.
        g_object_set(previewQueue, "leaky", 2, "max-size-buffers", 1, nullptr);
        GstElement* previewConvert = make("videoconvert");
        GstElement* previewCaps = capsFilter("video/x-raw,format=BGRx");
        GstElement* sink = make("appsink");
        addChain(bin, {previewQueue, previewConvert, previewCaps, sink}, false);
        gst_element_link(tee, previewQueue);
        attachFrames(sink, link_, stream);
        syncAll({previewQueue, previewConvert, previewCaps, sink});
        syncAll({sendQueue, valve, enc, pay, rtpCaps});
        syncAll({src, convert, scale, sizeCaps, tee});

        gst_object_ref(valve);
        gst_object_ref(src);
        ownedRefs_.push_back(valve);
        currentVideoSource_ = src;
        ownedRefs_.push_back(src);
        trackConnections_.push_back(QObject::connect(track.get(), &MediaTrack::enabledChanged, this,
                                                     [valve](bool enabled) {
                                                         g_object_set(valve, "drop", enabled ? FALSE : TRUE, nullptr);
                                                     }));
        trackConnections_.push_back(QObject::connect(track.get(), &MediaTrack::ended, this, [valve] {
            g_object_set(valve, "drop", TRUE, nullptr);
        }));
        trackConnections_.push_back(QObject::connect(track.get(), &MediaTrack::cameraChanged, this,
                                                     [this](int index) { switchVideoSource(index); }));
    }

    // Follows the track's cameraChanged signal. The test source only changes its pattern, even
    // indexes showing the ball and odd ones the colour bars.
    void switchVideoSource(int index) {
        if (closed_ || !currentVideoSource_) return;
        if (options_.videoSource == GstWebRtcOptions::Source::test) {
            gst_util_set_object_arg(G_OBJECT(currentVideoSource_), "pattern", index % 2 == 0 ? "ball" : "smpte");
            return;
        }
        // A camera device is swapped while the pipeline runs.
        GstElement* next = devices_->createElement(true, index);
        // Checked before the old source is touched, so with no camera listed the running one
        // carries on.
        if (!next) return;
        // The peer is the sink pad of the converter behind the source. It is remembered so that
        // the next camera can be linked in the same place and the branches after it stay as they
        // are.
        GstPad* srcPad = gst_element_get_static_pad(currentVideoSource_, "src");
        GstPad* peer = gst_pad_get_peer(srcPad);
        gst_object_unref(srcPad);
        if (!peer) {
            gst_object_unref(next);
            return;
        }
        GstElement* old = currentVideoSource_;
        // An element has to be in NULL before its last reference goes, and this also lets go of
        // the old camera before the next one starts. ownedRefs_ keeps the old source until
        // close().
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), old);
        gst_bin_add(GST_BIN(pipeline_), next);
        GstPad* nextPad = gst_element_get_static_pad(next, "src");
        gst_pad_link(nextPad, peer);
        gst_object_unref(nextPad);
        gst_object_unref(peer);
        gst_element_sync_state_with_parent(next);
        gst_object_ref(next);
        ownedRefs_.push_back(next);
        currentVideoSource_ = next;
    }

    // Consumes one reference to `last`, which is why callers pass a fresh one. Requesting a sink
    // pad makes webrtcbin add a transceiver, so a track gets a media line in the next offer. The
    // references are dropped before the check, so the throwing path releases them too.
    void linkToWebrtc(GstElement* last) {
        GstPad* src = gst_element_get_static_pad(last, "src");
        GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
        const GstPadLinkReturn r = gst_pad_link(src, sink);
        gst_object_unref(src);
        gst_object_unref(sink);
        gst_object_unref(last);
        if (r != GST_PAD_LINK_OK) throw std::runtime_error("cannot link a track to webrtcbin");
    }

    // Makes the appsink hand over the newest frame: it does not wait for timestamps, holds one
    // buffer and drops the older. The sink owns `target` and deletes it through the destroy
    // callback when it goes.
    static void attachFrames(GstElement* sink, std::shared_ptr<PeerLink> link, std::weak_ptr<MediaStream> stream) {
        // Not async: a sink added to the running pipeline must not send it back to preroll.
        g_object_set(sink, "sync", FALSE, "async", FALSE, "drop", TRUE, "max-buffers", 1, nullptr);
        auto* target = new FrameTarget{std::move(link), std::move(stream)};
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &GstPeerConnection::onNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, target,
                                   [](gpointer p) { delete static_cast<FrameTarget*>(p); });
    }

    // Belongs to one appsink. Holding the link strongly makes no cycle, as the link only points to
    // the pipeline; the stream is weak, so waiting frames do not keep it alive.
    struct FrameTarget {
        std::shared_ptr<PeerLink> link;
        std::weak_ptr<MediaStream> stream;
    };

    // Runs on a streaming thread. The sample is pulled even while closing, so the sink's single
    // slot is emptied. Only the finished image is posted, and the answer is GST_FLOW_OK in every
    // case, so an unreadable frame does not stop the branch.
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
        auto* target = static_cast<FrameTarget*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        if (!target->link->closing.load()) {
            QImage image = imageFromSample(sample);
            if (!image.isNull()) {
                std::weak_ptr<MediaStream> weak = target->stream;
                target->link->post([weak, image](GstPeerConnection*) {
                    if (auto s = weak.lock()) s->publishFrame(image);
                });
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // webrtcbin gives the media line's index but no mid, so the mid is looked up in the local
    // description on the connection's thread before the candidate is emitted. It stays unset when
    // there is no local description or no matching line.
    static void onIceCandidate(GstElement*, guint index, gchar* candidate, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load() || !candidate || !*candidate) return;
        IceCandidate c;
        c.candidate = QString::fromUtf8(candidate);
        c.sdpMLineIndex = static_cast<int>(index);
        link->post([c](GstPeerConnection* self) mutable {
            if (self->closed_) return;
            if (auto local = self->localDescription()) c.sdpMid = midOf(local->sdp, *c.sdpMLineIndex);
            emit self->iceCandidate(c);
        });
    }

    // Counts m= lines from -1, so that session lines before the first one belong to no section.
    // With an audio and a video section, index 1 gives the a=mid value after the second m= line; 6
    // is the length of "a=mid:".
    static std::optional<QString> midOf(const QString& sdp, int index) {
        int media = -1;
        for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("m="))) ++media;
            else if (media == index && line.startsWith(QLatin1String("a=mid:"))) return line.mid(6).trimmed();
        }
        return std::nullopt;
    }

    // The state is read when it is signalled and posted as a plain value. The handler tests
    // `closed_` again because close() may run between posting and delivery.
    static void onIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load()) return;
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        const IceConnectionState mapped = mapIce(state);
        link->post([mapped](GstPeerConnection* self) {
            if (!self->closed_) emit self->iceConnectionStateChanged(mapped);
        });
    }

    // webrtcbin's connection state is "connected" once ICE and every DTLS transport are: the
    // other party's certificates are known then. webrtcbin does not hold them against the
    // fingerprints of the descriptions; the call does.
    static void onConnectionStateNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load()) return;
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        // Other states are passed over. The certificates are read here, on GStreamer's thread, and
        // travel to the connection as plain bytes.
        if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) return;
        const QList<QByteArray> certificates = remoteCertificatesOf(webrtc);
        link->post([certificates](GstPeerConnection* self) {
            if (!self->closed_) emit self->remoteCertificates(certificates);
        });
    }

    // An incoming RTP pad gets a decodebin of its own, whose decoded pads arrive in onDecodedPad.
    // The sink pads requested by linkToWebrtc raise this signal too, and the direction test drops
    // them. remoteTrack carries the whole stream; its tracks are added separately by
    // addRemoteTrack.
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load() || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        if (!decode) return;
        // Connected before the decoder starts, so no decoded pad can be missed.
        g_signal_connect(decode, "pad-added", G_CALLBACK(&GstPeerConnection::onDecodedPad), link);
        gst_bin_add(GST_BIN(link->pipeline), decode);
        gst_element_sync_state_with_parent(decode);
        GstPad* sink = gst_element_get_static_pad(decode, "sink");
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
        link->post([](GstPeerConnection* self) {
            if (!self->closed_) emit self->remoteTrack(self->remote_);
        });
    }

    static void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load()) return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // A pad not negotiated yet has no current caps; the query then gives what it could
        // produce, and the first structure decides between audio and video. `name` lives inside
        // the caps, so both tests come before the unref.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        const bool audio = g_str_has_prefix(name, "audio");
        const bool video = g_str_has_prefix(name, "video");
        gst_caps_unref(caps);
        GstBin* bin = GST_BIN(link->pipeline);
        // make and addChain throw, and an exception must not cross the C code that calls this
        // handler, so it ends in a log line.
        try {
            if (audio) {
                GstElement* queue = make("queue");
                // With playback off a fakesink still consumes the audio, so the probe below fires
                // either way.
                GstElement* sink = link->playRemoteAudio ? make("autoaudiosink") : make("fakesink");
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "async")) {
                    g_object_set(sink, "async", FALSE, nullptr);
                }
                addChain(bin, {queue, make("audioconvert"), make("audioresample"), sink});
                GstPad* in = gst_element_get_static_pad(queue, "sink");
                gst_pad_link(pad, in);
                gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &GstPeerConnection::onAudioBuffer, link, nullptr);
                gst_object_unref(in);
                addRemoteTrack(link, MediaKind::audio);
            } else if (video) {
                GstElement* queue = make("queue");
                GstElement* sink = make("appsink");
                addChain(bin, {queue, make("videoconvert"), capsFilter("video/x-raw,format=BGRx"), sink});
                // A callback's own reference: the link lives while the pipeline runs.
                attachFrames(sink, link->shared_from_this(), link->remote);
                // The decoder's pad is linked last, after the chain runs and the frame callback is
                // set, so the first picture finds everything in place.
                GstPad* in = gst_element_get_static_pad(queue, "sink");
                gst_pad_link(pad, in);
                gst_object_unref(in);
                addRemoteTrack(link, MediaKind::video);
            }
        } catch (const std::exception& e) {
            logLine(QStringLiteral("WebRTC: remote media not shown: ") + QString::fromUtf8(e.what()));
        }
    }

    // Called on a streaming thread: the stream and its tracks belong to the UI thread, which adds
    // the track (a stream dropped meanwhile is never touched from here).
    static void addRemoteTrack(PeerLink* link, MediaKind kind) {
        link->post([kind](GstPeerConnection* self) {
            self->remote_->addTrack(std::make_shared<MediaTrack>(
                kind, kind == MediaKind::audio ? QStringLiteral("remote audio") : QStringLiteral("remote video")));
        });
    }

    // Fires once: both returns remove the probe while the buffer itself passes on. The stream thus
    // hears of flowing audio at the first decoded buffer, and later ones are not looked at.
    static GstPadProbeReturn onAudioBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* link = static_cast<PeerLink*>(data);
        if (link->closing.load()) return GST_PAD_PROBE_REMOVE;
        link->post([](GstPeerConnection* self) { self->remote_->publishAudioFlowing(); });
        return GST_PAD_PROBE_REMOVE;
    }

    // Logs errors and warnings without changing the connection's state. Returning TRUE keeps the
    // watch installed.
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<GstPeerConnection*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            logLine(QStringLiteral("WebRTC: media error from ") + QString::fromUtf8(GST_OBJECT_NAME(message->src)) +
                    QStringLiteral(": ") + QString::fromUtf8(error ? error->message : "?"));
            if (error) g_error_free(error);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING && !self->closed_) {
            GError* error = nullptr;
            gst_message_parse_warning(message, &error, nullptr);
            logLine(QStringLiteral("WebRTC: media warning: ") + QString::fromUtf8(error ? error->message : "?"));
            if (error) g_error_free(error);
        }
        return TRUE;
    }

    GstWebRtcOptions options_;
    std::shared_ptr<GstWebRtcPlatform::Devices> devices_;
    std::shared_ptr<MediaStream> remote_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    // Borrowed, with its reference in ownedRefs_. Null until a video track is added and again
    // after close().
    GstElement* currentVideoSource_ = nullptr;
    std::vector<GstElement*> ownedRefs_;
    std::vector<QMetaObject::Connection> trackConnections_;
    guint busWatch_ = 0;
    bool closed_ = false;
    std::shared_ptr<PeerLink> link_;
};

template <typename Fn>
void PeerLink::post(Fn fn) {
    // Held while queuing: close() needs the same mutex, so the target cannot be closed and deleted
    // between the test and invokeMethod.
    std::lock_guard lock(mutex);
    if (closing.load() || !pc) return;
    GstPeerConnection* target = pc;
    // Queued, so `fn` runs from the event loop and not under the lock. Qt drops the event if the
    // target is deleted first, but a connection closed and not yet deleted still gets it, hence
    // the `closed_` tests in handlers that emit signals.
    QMetaObject::invokeMethod(
        target, [target, fn = std::move(fn)]() mutable { fn(target); }, Qt::QueuedConnection);
}

// ---- Platform -------------------------------------------------------------------------------------

GstWebRtcPlatform::GstWebRtcPlatform(GstWebRtcOptions options)
    : options_(std::move(options)), devices_(std::make_shared<Devices>()) {
    ensureGstInit();
}

GstWebRtcPlatform::~GstWebRtcPlatform() {
    // The pipelines of closed connections are still coming down: the stack goes after them.
    std::unique_lock lock(closing().mutex);
    // The count is process-wide, so this waits for closing connections of another platform object
    // as well. Connections still open are not counted and not waited for.
    closing().done.wait(lock, [] { return closing().count == 0; });
}

int GstWebRtcPlatform::pipelinesClosing() {
    std::lock_guard lock(closing().mutex);
    return closing().count;
}

// Audio is settled first, so a missing microphone throws before the cameras are looked at and the
// half-built stream is dropped. Devices are searched for only where the source is a real device,
// both kinds in one pass.
QCoro::Task<std::shared_ptr<MediaStream>> GstWebRtcPlatform::getUserMedia(MediaConstraints constraints) {
    using Source = GstWebRtcOptions::Source;
    const bool probeAudio = constraints.audio && options_.audioSource == Source::device;
    const bool probeVideo = constraints.video && options_.videoSource == Source::device;
    if (probeAudio || probeVideo) devices_->probe(probeAudio, probeVideo);
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (constraints.audio) {
        QString label;
        switch (options_.audioSource) {
            case Source::none: throw MediaDeviceMissing(MediaKind::audio, "no microphone");
            case Source::test: label = QStringLiteral("test tone"); break;
            case Source::device: {
                // Covers the emptiness test and the naming together, since another probe may
                // replace the list and release the device.
                std::lock_guard lock(devices_->mutex);
                if (devices_->microphones.empty()) throw MediaDeviceMissing(MediaKind::audio, "no microphone");
                label = Devices::nameOf(devices_->microphones.front());
                break;
            }
        }
        stream->addTrack(std::make_shared<MediaTrack>(MediaKind::audio, label));
    }
    if (constraints.video) {
        QString label;
        switch (options_.videoSource) {
            case Source::none: throw MediaDeviceMissing(MediaKind::video, "no camera");
            case Source::test: label = QStringLiteral("test picture"); break;
            case Source::device: {
                std::lock_guard lock(devices_->mutex);
                if (devices_->cameras.empty()) throw MediaDeviceMissing(MediaKind::video, "no camera");
                label = Devices::nameOf(devices_->cameras.front());
                break;
            }
        }
        stream->addTrack(std::make_shared<MediaTrack>(MediaKind::video, label));
    }
    co_return stream;
}

// The connection shares the platform's device lists, so it opens what the last probe found.
QCoro::Task<std::unique_ptr<PeerConnection>> GstWebRtcPlatform::createPeerConnection(RtcConfiguration configuration) {
    co_return std::make_unique<GstPeerConnection>(options_, devices_, configuration);
}

// Steps to the next camera and wraps round: with 3 cameras, index 2 goes to (2 + 1) % 3 = 0. The
// test source counts as 2, for its two patterns; with fewer than 2 nothing changes.
QCoro::Task<void> GstWebRtcPlatform::switchCamera(std::shared_ptr<MediaTrack> track) {
    if (!track || track->kind() != MediaKind::video) co_return;
    const int count = options_.videoSource == GstWebRtcOptions::Source::test ? 2 : devices_->cameraCount();
    if (count < 2) co_return;
    track->setCameraIndex((track->cameraIndex() + 1) % count);
}

// Lists the cameras in the order createElement counts them, as of the last camera probe; empty
// before one.
QStringList GstWebRtcPlatform::cameraNames() const {
    QStringList out;
    std::lock_guard lock(devices_->mutex);
    for (GstDevice* d : devices_->cameras) out << Devices::nameOf(d);
    return out;
}

}  // namespace brenvoly
