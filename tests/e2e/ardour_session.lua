-- Plays the LZ3Input plug-in in Ardour, driven headless by ardour7-lua on the dummy
-- backend with silent capture, so that whatever the plug-in's track carries comes from
-- the plug-in. The track "LZ3" holds the plug-in; the track "Rec" records LZ3's output.
--
--   ardour7-lua ardour_session.lua create|reload SESSION_DIR VST3_DIR TONE_HZ LEFT_DB RIGHT_DB
--
-- create makes the session and puts the plug-in on LZ3; reload loads the saved session
-- as it is. Both then roll, wait until LZ3's meter shows the expected peak levels (dBFS)
-- and holds them for a second, record two seconds on Rec, measure the frequency of what
-- was recorded, and save the session. Prints "key: value" lines; the last one is
-- "result: ok" or "result: problem: <what>".

local mode, session_dir, vst3_dir = arg[1], arg[2], arg[3]
local tone_hz, left_db, right_db = tonumber(arg[4]), tonumber(arg[5]), tonumber(arg[6])

local RATE = 48000
local BLOCK = 512
local PLUGIN = "Orbask Selvora LZ-3 Input"
local LEVEL_TOLERANCE_DB = 0.5
-- The reader's speed trim moves the tone by up to 0.3 %; a wrong sample rate or
-- another device's tone moves it by far more.
local FREQUENCY_TOLERANCE = 0.005
-- A pipe source's first audio is stale, and the reader settles.
local SKIP_SECONDS = 0.25
local RECORD_SECONDS = 2
local POLL_SECONDS = 0.1
local SOUND_DEADLINE_SECONDS = 30

local problems = {}
local function problem(text)
  problems[#problems + 1] = text
end

local function start_engine()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend, "the dummy backend is missing")
  backend:set_device_name("Silence")
  backend:set_sample_rate(RATE)
  backend:set_buffer_size(BLOCK)
  -- Ardour keys its scan cache on the module's path: the folder holding only the bundle.
  ARDOUR.config():set_plugin_path_vst3(vst3_dir)
end

local function add_track(session, name)
  local list = session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
  assert(list:size() == 1, "Ardour made no track " .. name)
  return list:front()
end

local function make_session()
  local session = create_session(session_dir, "e2e", RATE)
  assert(session, "Ardour could not create the session in " .. session_dir)
  local lz3 = add_track(session, "LZ3")
  local rec = add_track(session, "Rec")
  local plugin = ARDOUR.LuaAPI.new_plugin(session, PLUGIN, ARDOUR.PluginType.VST3, "")
  assert(not plugin:isnil(), "Ardour does not know the plug-in (was it scanned?)")
  assert(lz3:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in could not be added to LZ3")
  rec:input():disconnect_all(nil)
  for channel = 0, 1 do
    local port = lz3:output():audio(channel):name()
    assert(rec:input():connect(rec:input():audio(channel), port, nil) == 0, "Rec cannot listen to " .. port)
  end
  rec:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  return session
end

local function load_saved_session()
  local session = load_session(session_dir, "e2e")
  assert(session, "Ardour could not load the session in " .. session_dir)
  return session
end

local function route(session, name)
  local r = session:route_by_name(name)
  assert(not r:isnil(), "the session has no track " .. name)
  return r
end

local function meter_levels(track)
  local meter = track:peak_meter()
  return meter:meter_level(0, ARDOUR.MeterType.MeterPeak), meter:meter_level(1, ARDOUR.MeterType.MeterPeak)
end

local function levels_match(left, right)
  return math.abs(left - left_db) <= LEVEL_TOLERANCE_DB and math.abs(right - right_db) <= LEVEL_TOLERANCE_DB
end

-- Waits until the meter shows the expected levels, then reads it for a second more.
local function check_meter(track)
  local left, right
  local polls = 0
  repeat
    sleep(POLL_SECONDS)
    polls = polls + 1
    left, right = meter_levels(track)
  until levels_match(left, right) or polls * POLL_SECONDS >= SOUND_DEADLINE_SECONDS
  print(string.format("sound: after %.1f s", polls * POLL_SECONDS))
  print(string.format("meter: left %.2f dBFS, right %.2f dBFS", left, right))
  if not levels_match(left, right) then
    problem(string.format("the meter never showed %.2f / %.2f dBFS", left_db, right_db))
    return false
  end
  local lowest_left, lowest_right = left, right
  for _ = 1, math.floor(1 / POLL_SECONDS) do
    sleep(POLL_SECONDS)
    left, right = meter_levels(track)
    lowest_left, lowest_right = math.min(lowest_left, left), math.min(lowest_right, right)
    if not levels_match(left, right) then
      problem(string.format("the meter left the expected levels: %.2f / %.2f dBFS", left, right))
      return false
    end
  end
  print(string.format("meter held: lowest left %.2f dBFS, right %.2f dBFS", lowest_left, lowest_right))
  return true
end

-- The newest region of a track's playlist, once one more than `known` is there.
local function wait_for_new_region(track, known)
  local regions = track:to_track():playlist():region_list()
  for _ = 1, math.floor(SOUND_DEADLINE_SECONDS / POLL_SECONDS) do
    if regions:size() > known then
      local newest
      for region in regions:iter() do
        newest = region
      end
      return newest
    end
    sleep(POLL_SECONDS)
    regions = track:to_track():playlist():region_list()
  end
  return nil
end

-- Ardour lists a recorded region before its butler thread has written the whole file:
-- the region's length once two polls in a row read it whole, or nil.
local function readable_length(readable)
  local last = -1
  for _ = 1, math.floor(SOUND_DEADLINE_SECONDS / POLL_SECONDS) do
    local length = readable:readable_length()
    if length > 0 and length == last then
      local memory = ARDOUR.DSP.DspShm(length)
      if readable:read(memory:to_float(0), 0, length, 0) == length then
        return length
      end
    end
    last = length
    sleep(POLL_SECONDS)
  end
  return nil
end

-- Frequency of the left channel after the first sound and SKIP_SECONDS more, from the
-- median length of its cycles (between rising zero crossings), so that a gap or a jump
-- in the recording, which only a few cycles hold, does not move it. Cycles more than
-- 5 % off that are counted as breaks, a figure: whether the plug-in's reader counted
-- them is for the tests that keep its timeline to judge.
local function measure_frequency(region)
  local readable = region:to_audioregion():to_readable()
  local length = readable_length(readable)
  if length == nil then
    return nil, "the recorded region never became readable whole"
  end
  local memory = ARDOUR.DSP.DspShm(length)
  local got = readable:read(memory:to_float(0), 0, length, 0)
  local x = memory:to_float(0):array()
  local first
  for i = 1, got do
    if math.abs(x[i]) > 1e-4 then
      first = i
      break
    end
  end
  if first == nil then
    return nil, "the recording is silent"
  end
  local from = first + math.floor(SKIP_SECONDS * RATE)
  local cycles, last_at = {}, nil
  for i = from + 1, got do
    if x[i - 1] < 0 and x[i] >= 0 then
      local at = (i - 1) + x[i - 1] / (x[i - 1] - x[i])
      if last_at ~= nil then
        cycles[#cycles + 1] = at - last_at
      end
      last_at = at
    end
  end
  if #cycles < 1 then
    return nil, string.format("the recording holds no tone after %.2f s", from / RATE)
  end
  local sorted = {}
  for k, cycle in ipairs(cycles) do
    sorted[k] = cycle
  end
  table.sort(sorted)
  local median = sorted[math.floor((#sorted + 1) / 2)]
  local breaks = 0
  for _, cycle in ipairs(cycles) do
    if math.abs(cycle - median) > 0.05 * median then
      breaks = breaks + 1
    end
  end
  print(string.format("recording: %.2f s, first sound at %.3f s, %d cycles, %d of them more than 5 %% off",
                      got / RATE, (first - 1) / RATE, #cycles, breaks))
  return RATE / median
end

local function check_recording(session, rec)
  local known = rec:to_track():playlist():region_list():size()
  session:maybe_enable_record(false)
  session:request_roll(ARDOUR.TransportRequestSource.TRS_Engine)
  sleep(RECORD_SECONDS)
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_Engine)
  for _ = 1, math.floor(SOUND_DEADLINE_SECONDS / POLL_SECONDS) do
    if not session:transport_rolling() then
      break
    end
    sleep(POLL_SECONDS)
  end
  local region = wait_for_new_region(rec, known)
  if region == nil then
    problem("Rec recorded nothing")
    return
  end
  -- What is not written yet reads as silence: the region is read again until it holds
  -- the tone, for as long as sound may take to come.
  local hz, why
  for _ = 1, math.floor(SOUND_DEADLINE_SECONDS / POLL_SECONDS) do
    hz, why = measure_frequency(region)
    if hz ~= nil then
      break
    end
    sleep(POLL_SECONDS)
  end
  if hz == nil then
    problem(why)
    return
  end
  print(string.format("frequency: %.2f Hz", hz))
  if math.abs(hz - tone_hz) > FREQUENCY_TOLERANCE * tone_hz then
    problem(string.format("the recorded tone is %.2f Hz, expected %.0f Hz", hz, tone_hz))
  end
end

local function run()
  assert(mode == "create" or mode == "reload", "mode must be create or reload")
  assert(tone_hz and left_db and right_db, "usage: ardour_session.lua create|reload SESSION_DIR VST3_DIR TONE_HZ LEFT_DB RIGHT_DB")
  start_engine()
  local session = mode == "create" and make_session() or load_saved_session()
  local lz3, rec = route(session, "LZ3"), route(session, "Rec")
  local plugin = lz3:nth_plugin(0)
  assert(not plugin:isnil() and plugin:name() == PLUGIN, "LZ3 does not hold the plug-in")
  session:request_roll(ARDOUR.TransportRequestSource.TRS_Engine)
  if check_meter(lz3) then
    check_recording(session, rec)
  end
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_Engine)
  session:save_state("", false, false, false, false, false)
  close_session()
end

local ok, err = pcall(run)
if not ok then
  problem(tostring(err))
end
if #problems == 0 then
  print("result: ok")
else
  print("result: problem: " .. table.concat(problems, "; "))
end
