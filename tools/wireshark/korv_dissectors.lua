-- Dissectors for the three kinds of datagram our modules receive:
--   tarn      radar packet, 27840 bytes, multicast 224.0.0.10:13251 (packet build)
--   korvraw   raw stream datagram, 8192 bytes, unicast 127.0.0.1:13251 (stream build)
--   korvimu   IMU record, 56 bytes, multicast 224.0.0.1:55555 (navwatch)
-- Both builds of pulsetap default to port 13251, so that port is claimed by the radar
-- packet dissector, which hands 8192-byte datagrams to the raw stream dissector: the
-- length is the only thing that tells the two apart, since the stream has no header.
-- All three can also be chosen by hand through Decode As (UDP port).
--
-- Load with:  tshark -X lua_script:korv_dissectors.lua ...   (or wireshark -X ...)
-- Every multi-byte field is little-endian; nothing here is ever byte-swapped.

local PACKET_BYTES = 27840      -- 32-byte header + 96-byte navigation block + 13856 samples
local PACKET_SAMPLES = 13856    -- two PRIs
local PRI_SAMPLES = 6928
local SAMPLES_OFFSET = 128
local SYNC_WORD = 0xCAFEBEEF    -- sent by the radar; the modules never check it, we only flag it

local STREAM_BYTES = 8192       -- 4096 samples of 16 bits, no header
local STREAM_SAMPLES = 4096
local ZERO_BLOCK_SAMPLES = 16   -- the UAS marker: an all-zero block starting at a multiple of 16
local ZERO_RUN_MIN = 4          -- the weather marker: four consecutive zero samples

local IMU_BYTES = 56

local udp_port_table = DissectorTable.get("udp.port")

-- Registers `proto` on `port` (0 = none) and keeps it on Decode As's list either way.
local function register_port(proto, old_port, new_port)
    if old_port ~= 0 then udp_port_table:remove(old_port, proto) end
    if new_port ~= 0 then udp_port_table:add(new_port, proto) end
    udp_port_table:add_for_decode_as(proto)
end

local function float3(prefix, abbr, names)
    local fields = {}
    for i, name in ipairs(names) do
        fields[i] = ProtoField.float(abbr .. "." .. name:lower(), prefix .. name)
    end
    return fields
end

------------------------------------------------------------------------------------------
-- Raw stream datagram
------------------------------------------------------------------------------------------
local korvraw = Proto("korvraw", "Radar raw stream datagram")
local raw = {
    samples     = ProtoField.uint32("korvraw.samples", "Sample count"),
    zero_blocks = ProtoField.uint32("korvraw.zero_blocks", "Aligned all-zero 16-sample blocks"),
    zero_block  = ProtoField.uint32("korvraw.zero_block", "All-zero block at sample"),
    zero_runs   = ProtoField.uint32("korvraw.zero_runs", "Runs of 4 or more zero samples"),
    zero_run    = ProtoField.uint32("korvraw.zero_run", "Zero run at sample"),
    run_length  = ProtoField.uint32("korvraw.zero_run.length", "Run length (samples)"),
    data        = ProtoField.bytes("korvraw.data", "Samples (int16, little-endian)"),
}
korvraw.fields = { raw.samples, raw.zero_blocks, raw.zero_block, raw.zero_runs,
                   raw.zero_run, raw.run_length, raw.data }
local raw_expert = {
    short  = ProtoExpert.new("korvraw.short", "Shorter than 8192 bytes: the stream build drops it",
                             expert.group.MALFORMED, expert.severity.WARN),
    long   = ProtoExpert.new("korvraw.long", "Longer than 8192 bytes: the stream build keeps the first 8192",
                             expert.group.PROTOCOL, expert.severity.NOTE),
    edge   = ProtoExpert.new("korvraw.run_at_edge",
                             "Zero run touches the datagram's edge and may continue in the next",
                             expert.group.SEQUENCE, expert.severity.NOTE),
}
korvraw.experts = { raw_expert.short, raw_expert.long, raw_expert.edge }
korvraw.prefs.port = Pref.uint("UDP port", 0,
    "A port of its own for the stream (0: only through the radar port, by datagram length)")

-- Marks sample k as zero (true) or not, reading the datagram's bytes in one piece: a
-- TvbRange per sample would make 4096 objects per datagram.
local function zero_samples(tvb, count)
    local bytes = tvb:raw(0, count * 2)
    local zero = {}
    local chunk = 512  -- string.byte returns its values on the Lua stack: keep it small
    for first = 1, count * 2, chunk do
        local b = { string.byte(bytes, first, math.min(first + chunk - 1, count * 2)) }
        for i = 1, #b, 2 do
            zero[(first - 1 + i - 1) / 2] = (b[i] == 0 and b[i + 1] == 0)
        end
    end
    return zero
end

function korvraw.dissector(tvb, pinfo, tree)
    local length = tvb:reported_length_remaining()
    pinfo.cols.protocol = "KORVRAW"
    local subtree = tree:add(korvraw, tvb(), "Radar raw stream datagram")
    if length < STREAM_BYTES then
        subtree:add_proto_expert_info(raw_expert.short,
            string.format("Shorter than 8192 bytes (%d): the stream build drops it", length))
    elseif length > STREAM_BYTES then
        subtree:add_proto_expert_info(raw_expert.long,
            string.format("Longer than 8192 bytes (%d): the stream build keeps the first 8192", length))
    end
    -- Show the samples that are there, up to the 4096 the stream build would keep.
    local count = math.floor(math.min(length, STREAM_BYTES) / 2)
    if tvb:len() < count * 2 then
        -- Zero runs counted in part of a datagram would be wrong, not merely fewer.
        subtree:add_expert_info(PI_MALFORMED, PI_WARN,
            string.format("Capture truncated to %d bytes: raise the snapshot length", tvb:len()))
        pinfo.cols.info = "Raw stream datagram (capture truncated)"
        return length
    end
    subtree:add(raw.samples, count):set_generated()
    if count == 0 then return length end
    subtree:add(raw.data, tvb(0, count * 2))

    local zero = zero_samples(tvb, count)

    local blocks = {}
    for first = 0, count - ZERO_BLOCK_SAMPLES, ZERO_BLOCK_SAMPLES do
        local all = true
        for k = first, first + ZERO_BLOCK_SAMPLES - 1 do
            if not zero[k] then all = false; break end
        end
        if all then blocks[#blocks + 1] = first end
    end

    local runs = {}
    local k = 0
    while k < count do
        if zero[k] then
            local start = k
            while k < count and zero[k] do k = k + 1 end
            if k - start >= ZERO_RUN_MIN then runs[#runs + 1] = { start, k - start } end
        else
            k = k + 1
        end
    end

    local block_list = subtree:add(raw.zero_blocks, #blocks)
    block_list:set_generated()
    for _, first in ipairs(blocks) do
        block_list:add(raw.zero_block, tvb(first * 2, ZERO_BLOCK_SAMPLES * 2), first)
    end
    local run_list = subtree:add(raw.zero_runs, #runs)
    run_list:set_generated()
    for _, run in ipairs(runs) do
        local start, len = run[1], run[2]
        local item = run_list:add(raw.zero_run, tvb(start * 2, len * 2), start)
        item:append_text(string.format(" (%d samples)", len))
        item:add(raw.run_length, len):set_generated()
        if start == 0 or start + len == count then
            item:add_proto_expert_info(raw_expert.edge)
        end
    end

    pinfo.cols.info = string.format("Raw stream: %d samples, %d zero blocks, %d zero runs",
                                    count, #blocks, #runs)
    return length
end

------------------------------------------------------------------------------------------
-- Radar packet
------------------------------------------------------------------------------------------
local tarn = Proto("tarn", "Radar packet")
local hdr = {
    sync        = ProtoField.uint32("tarn.sync_word", "Sync word", base.HEX),
    sync_ok     = ProtoField.bool("tarn.sync_ok", "Sync word is 0xCAFEBEEF"),
    seq         = ProtoField.uint32("tarn.sequence", "Sequence number"),
    sub_exp     = ProtoField.uint16("tarn.subsequence_expected", "Sub-sequences expected"),
    sub_num     = ProtoField.uint16("tarn.subsequence", "Sub-sequence number"),
    total       = ProtoField.uint32("tarn.total_bytes", "Total byte count"),
    timestamp   = ProtoField.uint64("tarn.timestamp", "Timestamp"),
    state       = ProtoField.string("tarn.state", "State"),
    pad         = ProtoField.bytes("tarn.padding", "Padding"),
    is_packet   = ProtoField.bool("tarn.is_packet", "Is a 27840-byte radar packet"),
}
local nav = {
    has_fix     = ProtoField.uint32("tarn.nav.has_fix", "Has fix"),
    is_stable   = ProtoField.uint32("tarn.nav.is_stable", "Is stable"),
    gpstime     = ProtoField.uint64("tarn.nav.gpstime", "GPS time"),
    startticks  = ProtoField.uint64("tarn.nav.startticks", "Start ticks"),
    systime     = ProtoField.uint64("tarn.nav.systimenanos", "System time (ns)"),
    ypr         = float3("", "tarn.nav.ypr", { "Yaw", "Pitch", "Roll" }),
    lle         = float3("", "tarn.nav.lle", { "Latitude", "Longitude", "Elevation" }),
    ang         = float3("Angular ", "tarn.nav.ang", { "0", "1", "2" }),
    acc         = float3("Acceleration ", "tarn.nav.acc", { "0", "1", "2" }),
    platform    = float3("Platform ", "tarn.nav.platform", { "Yaw", "Pitch", "Roll" }),
    pad         = ProtoField.bytes("tarn.nav.padding", "Padding"),
}
local smp = {
    count       = ProtoField.uint32("tarn.samples", "Sample count"),
    pri         = ProtoField.bytes("tarn.pri", "PRI samples (int16, little-endian)"),
}
local tarn_fields = { hdr.sync, hdr.sync_ok, hdr.seq, hdr.sub_exp, hdr.sub_num, hdr.total,
                      hdr.timestamp, hdr.state, hdr.pad, hdr.is_packet,
                      nav.has_fix, nav.is_stable, nav.gpstime, nav.startticks, nav.systime,
                      nav.pad, smp.count, smp.pri }
for _, group in ipairs({ nav.ypr, nav.lle, nav.ang, nav.acc, nav.platform }) do
    for _, f in ipairs(group) do tarn_fields[#tarn_fields + 1] = f end
end
tarn.fields = tarn_fields
local tarn_expert = {
    sync       = ProtoExpert.new("tarn.bad_sync", "Sync word is not 0xCAFEBEEF",
                                 expert.group.PROTOCOL, expert.severity.WARN),
    not_packet = ProtoExpert.new("tarn.not_packet",
                                 "Not a radar packet: a packet is exactly 27840 bytes",
                                 expert.group.MALFORMED, expert.severity.WARN),
}
tarn.experts = { tarn_expert.sync, tarn_expert.not_packet }
tarn.prefs.port = Pref.uint("UDP port", 13251, "Port of the radar packets (and of the raw stream)")
tarn.prefs.stream_by_length = Pref.bool("Decode 8192-byte datagrams as the raw stream", true,
    "Both radar builds send to port 13251; only the length tells the stream from packets")

local function add3(tree, fields, tvb, offset)
    for i, f in ipairs(fields) do tree:add_le(f, tvb(offset + 4 * (i - 1), 4)) end
end

function tarn.dissector(tvb, pinfo, tree)
    local length = tvb:reported_length_remaining()
    if length == STREAM_BYTES and tarn.prefs.stream_by_length then
        return korvraw.dissector(tvb, pinfo, tree)
    end
    pinfo.cols.protocol = "TARN"
    local subtree = tree:add(tarn, tvb(), "Radar packet")
    if length == PACKET_BYTES and tvb:len() < PACKET_BYTES then
        subtree:add_expert_info(PI_MALFORMED, PI_WARN,
            string.format("Capture truncated to %d bytes: raise the snapshot length", tvb:len()))
        pinfo.cols.info = "Radar packet (capture truncated)"
        return length
    end
    if length ~= PACKET_BYTES then
        -- The receiver drops these whole; decoding a header out of them would mislead.
        subtree:add(hdr.is_packet, false):set_generated()
        subtree:add_proto_expert_info(tarn_expert.not_packet,
            string.format("Not a radar packet: %d bytes (a packet is exactly 27840)", length))
        pinfo.cols.info = string.format("Not a radar packet (%d bytes)", length)
        return length
    end
    subtree:add(hdr.is_packet, true):set_generated()

    local h = subtree:add(tvb(0, 32), "Header")
    local sync = tvb(0, 4):le_uint()
    h:add_le(hdr.sync, tvb(0, 4))
    local sync_item = h:add(hdr.sync_ok, sync == SYNC_WORD)
    sync_item:set_generated()
    if sync ~= SYNC_WORD then sync_item:add_proto_expert_info(tarn_expert.sync) end
    h:add_le(hdr.seq, tvb(4, 4))
    h:add_le(hdr.sub_exp, tvb(8, 2))
    h:add_le(hdr.sub_num, tvb(10, 2))
    h:add_le(hdr.total, tvb(12, 4))
    h:add_le(hdr.timestamp, tvb(16, 8))
    h:add(hdr.state, tvb(24, 4))
    h:add(hdr.pad, tvb(28, 4))

    local n = subtree:add(tvb(32, 96), "Navigation block")
    n:add_le(nav.has_fix, tvb(32, 4))
    n:add_le(nav.is_stable, tvb(36, 4))
    n:add_le(nav.gpstime, tvb(40, 8))
    n:add_le(nav.startticks, tvb(48, 8))
    n:add_le(nav.systime, tvb(56, 8))
    add3(n, nav.ypr, tvb, 64)
    add3(n, nav.lle, tvb, 76)
    add3(n, nav.ang, tvb, 88)
    add3(n, nav.acc, tvb, 100)
    add3(n, nav.platform, tvb, 112)
    n:add(nav.pad, tvb(124, 4))

    subtree:add(smp.count, PACKET_SAMPLES):set_generated()
    for k = 0, 1 do
        subtree:add(smp.pri, tvb(SAMPLES_OFFSET + k * PRI_SAMPLES * 2, PRI_SAMPLES * 2))
               :prepend_text(string.format("PRI %d: ", k + 1))
    end

    pinfo.cols.info = string.format("Radar packet seq=%u%s", tvb(4, 4):le_uint(),
                                    sync == SYNC_WORD and "" or " (bad sync word)")
    return length
end

------------------------------------------------------------------------------------------
-- IMU record
------------------------------------------------------------------------------------------
local korvimu = Proto("korvimu", "IMU record")
local imu = {
    has_fix     = ProtoField.uint8("korvimu.has_fix", "Has fix"),
    is_stable   = ProtoField.uint8("korvimu.is_stable", "Is stable"),
    pad         = ProtoField.bytes("korvimu.padding", "Padding"),
    gpstime     = ProtoField.uint64("korvimu.gpstime", "GPS time"),
    startticks  = ProtoField.uint64("korvimu.startticks", "Start ticks"),
    systime     = ProtoField.uint64("korvimu.systimenanos", "System time (ns)"),
    ypr         = float3("", "korvimu", { "Yaw", "Pitch", "Roll" }),
    lle         = float3("", "korvimu", { "Latitude", "Longitude", "Elevation" }),
    trailing    = ProtoField.bytes("korvimu.trailing", "Bytes past the record (not read)"),
}
local imu_fields = { imu.has_fix, imu.is_stable, imu.pad, imu.gpstime, imu.startticks,
                     imu.systime, imu.trailing }
for _, group in ipairs({ imu.ypr, imu.lle }) do
    for _, f in ipairs(group) do imu_fields[#imu_fields + 1] = f end
end
korvimu.fields = imu_fields
local imu_expert = {
    short = ProtoExpert.new("korvimu.short", "Shorter than a 56-byte IMU record: navwatch drops it",
                            expert.group.MALFORMED, expert.severity.WARN),
}
korvimu.experts = { imu_expert.short }
korvimu.prefs.port = Pref.uint("UDP port", 55555, "Port of the IMU records")

function korvimu.dissector(tvb, pinfo, tree)
    local length = tvb:reported_length_remaining()
    pinfo.cols.protocol = "KORVIMU"
    local subtree = tree:add(korvimu, tvb(), "IMU record")
    if length >= IMU_BYTES and tvb:len() < IMU_BYTES then
        subtree:add_expert_info(PI_MALFORMED, PI_WARN,
            string.format("Capture truncated to %d bytes: raise the snapshot length", tvb:len()))
        pinfo.cols.info = "IMU record (capture truncated)"
        return length
    end
    if length < IMU_BYTES then
        subtree:add_proto_expert_info(imu_expert.short,
            string.format("Shorter than a 56-byte IMU record (%d bytes): navwatch drops it", length))
        pinfo.cols.info = string.format("Short IMU datagram (%d bytes)", length)
        return length
    end
    -- The flags are shown as the raw byte: senders use values other than 0 and 1.
    subtree:add(imu.has_fix, tvb(0, 1))
    subtree:add(imu.is_stable, tvb(1, 1))
    subtree:add(imu.pad, tvb(2, 6))
    subtree:add_le(imu.gpstime, tvb(8, 8))
    subtree:add_le(imu.startticks, tvb(16, 8))
    subtree:add_le(imu.systime, tvb(24, 8))
    add3(subtree, imu.ypr, tvb, 32)
    add3(subtree, imu.lle, tvb, 44)
    if length > IMU_BYTES then subtree:add(imu.trailing, tvb(IMU_BYTES)) end

    pinfo.cols.info = string.format("IMU fix=%u stable=%u yaw=%g lat=%g lon=%g",
        tvb(0, 1):uint(), tvb(1, 1):uint(), tvb(32, 4):le_float(),
        tvb(44, 4):le_float(), tvb(48, 4):le_float())
    return length
end

------------------------------------------------------------------------------------------
-- Ports and preferences
------------------------------------------------------------------------------------------
local registered = { [tarn] = 0, [korvraw] = 0, [korvimu] = 0 }

local function apply_ports()
    for proto, old in pairs(registered) do
        local new = proto.prefs.port
        if new ~= old or old == 0 then
            register_port(proto, old, new)
            registered[proto] = new
        end
    end
end

tarn.prefs_changed = apply_ports
korvraw.prefs_changed = apply_ports
korvimu.prefs_changed = apply_ports
apply_ports()
