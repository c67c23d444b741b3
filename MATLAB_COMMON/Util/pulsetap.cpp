// The stream build's module object: construction, destruction and command dispatch.
#include "pulsetap.hpp"

#include <cstdio>

#include "mexutil/Arguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace pulsetapstate {
boost::atomic<bool> done(false);
boost::atomic<bool> fileWrite(false);
std::string mFilename;
std::ofstream mOut;
boost::thread* consumer_thread = nullptr;
boost::atomic<std::uint64_t> shortDatagrams(0);

UDPStruct pack{};
bool packHoldsData = false;
std::int32_t UDP_index = 0;
std::int32_t bCount = 0;
}  // namespace pulsetapstate

MexFunction::MexFunction() : MexFunction(Queue_Capacity) {}

MexFunction::MexFunction(std::size_t queueCapacity)
    : queue(new DatagramQueue(queueCapacity)), queueLimit(queueCapacity) {
    // A new module object is a new load: the host may keep the library (and so this state)
    // mapped after it deleted the previous object, whose destructor joined its producer.
    namespace st = pulsetapstate;
    st::done = false;
    st::fileWrite = false;
    st::mFilename.clear();
    st::shortDatagrams = 0;
    st::pack = UDPStruct{};
    st::packHoldsData = false;
    st::UDP_index = 0;
    st::bCount = 0;
}

MexFunction::~MexFunction() {
    namespace st = pulsetapstate;
    if (st::consumer_thread) {
        // Unload while acquiring: the same shutdown as STOP, without its messages and pause.
        st::done = true;
        st::consumer_thread->join();
        delete st::consumer_thread;
        st::consumer_thread = nullptr;
    }
    if (st::mOut.is_open()) st::mOut.close();
    delete queue;
}

void MexFunction::operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) {
    const mexutil::ErrorReporter errors(*this, "pulsetap");
    const std::int32_t command = mexutil::int32Element0(errors, inputs[0], "the command code");
    switch (command) {
        case STOP: stopAcquisition(); break;
        case START: startAcquisition(false); break;
        case INIT_PRI_UAS: initPri(outputs, inputs, false); break;
        case GET_UAS_CIP: getCip(outputs, inputs, false); break;
        case INIT_PRI_WX: initPri(outputs, inputs, true); break;
        case GET_WX_CIP: getCip(outputs, inputs, true); break;
        case SET_LISTENING_ADDR: setListeningAddr(inputs); break;
        case START_FILE: startAcquisition(true); break;
        case DEBUG:
            std::printf("MEX: Debug #8\n");
            std::fflush(stdout);
            break;
        default: break;  // unknown codes, negative ones too, do nothing
    }
}

void MexFunction::setListeningAddr(matlab::mex::ArgumentList inputs) {
    std::printf("\nset addr\n");
    std::fflush(stdout);
    const mexutil::ErrorReporter errors(*this, "pulsetap");
    // The address is taken before the port is read: a missing port leaves the new address.
    addr = mexutil::asciiStringElement0(errors, inputs[1], "SET_LISTENING_ADDR's address");
    port = mexutil::int32Element0(errors, inputs[2], "SET_LISTENING_ADDR's port");
}

bool MexFunction::acquisitionRunning() const {
    return pulsetapstate::consumer_thread != nullptr && !pulsetapstate::done;
}
