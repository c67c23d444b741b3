% Both builds of pulsetap and navwatch through the Octave host: a bare call returns nothing,
% a request before START that asks for outputs says it returns nothing before START (the
% module's own error, the same under MATLAB), and non-ASCII or non-UTF-8 text is refused
% before anything changes.
1;

function c = counters()
  c = pulsetap(8);
end

function [s, x] = request(varargin)
  [s, x] = pulsetap(varargin{:});
end

function [s, r] = imu_time(record)
  [s, r] = navwatch(2, record);
end

builds = {'packet', 'stream'};
for k = 1:numel(builds)
  folder = fullfile(getenv('BUILD_DIR'), 'mex', builds{k});
  addpath(folder);
  clear pulsetap ans
  pulsetap(8);
  check(~exist('ans', 'var'), '%s: DEBUG without an output returns nothing', builds{k});
  c = counters();
  check(isstruct(c), '%s: DEBUG with an output returns the counters', builds{k});
  msg = expect_error(@() request(3, zeros(6928, 160, 'int16')), 'pulsetap:notStarted');
  check(~isempty(strfind(msg, 'GET_UAS_CIP returns nothing before START')), '%s: %s', builds{k}, msg);
  pulsetap(3, zeros(6928, 160, 'int16'));  % asked for nothing: the plain return
  check(~exist('ans', 'var'), '%s: a request before START without outputs returns nothing', builds{k});
  for bytes = {200, [200 65], [99 97 102 195 169]}
    if strcmp(builds{k}, 'packet')
      expect_error(@() pulsetap(6, char(bytes{1})), 'pulsetap:nonAscii');
    else
      expect_error(@() pulsetap(6, char(bytes{1}), 5000), 'pulsetap:nonAscii');
    end
  end
  check(isequaln(counters(), c), '%s: refused text changed nothing the counters show', builds{k});
  clear pulsetap
  rmpath(folder);
end

fields = {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', 'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'};
s = cell2struct(num2cell(zeros(1, 11)), fields, 2);
msg = expect_error(@() imu_time(s), 'navwatch:notStarted');
check(~isempty(strfind(msg, 'TIME returns nothing before START')), 'navwatch: %s', msg);
clear navwatch
