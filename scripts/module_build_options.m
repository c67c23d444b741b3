function modules = module_build_options(root)
% MODULE_BUILD_OPTIONS  What each module is built from and with, as the CMake build has it.
%   modules = module_build_options(root) reads, under the repository folder root, each
%   module's source list (src/korv_mex/pulsetap.sources, MATLAB_COMMON/Util/pulsetap.sources,
%   MATLAB_COMMON/Util/navwatch.sources: one path a line, '#' starts a comment) and the
%   compile options of every module (cmake/module.options: "std N", "flag OPTION",
%   "define NAME" for every module, "define.<key> NAME" for one), the lists CMake reads.
%   modules is a struct array, one element per module, with fields
%     key      'packet', 'stream' or 'navwatch' (as in cmake/module.options)
%     name     the MEX file's name ('pulsetap', 'navwatch')
%     folder   where it goes under the output folder ('packet', 'stream', '')
%     sources  the sources, paths from root, the entry source first
%     includes include folders, paths from root
%     std      the C++ standard ('17')
%     flags    compiler options
%     defines  preprocessor definitions, those of every module first
%   build_for_matlab builds from it; a test compares it with the CMake targets.
keys     = {'packet', 'stream', 'navwatch'};
names    = {'pulsetap', 'pulsetap', 'navwatch'};
folders  = {'packet', 'stream', ''};
lists    = {'src/korv_mex/pulsetap.sources', 'MATLAB_COMMON/Util/pulsetap.sources', ...
            'MATLAB_COMMON/Util/navwatch.sources'};
includes = {{'src'}, {'src', 'MATLAB_COMMON/Util'}, {'src', 'MATLAB_COMMON/Util'}};
options = read_options(fullfile(root, 'cmake', 'module.options'));
modules = struct('key', keys, 'name', names, 'folder', folders, 'sources', [], 'includes', [], ...
                 'std', options.std, 'flags', [], 'defines', []);
for k = 1:numel(keys)
  modules(k).sources = entries(fullfile(root, lists{k}));
  modules(k).includes = includes{k};
  modules(k).flags = options.flags;
  own = {};
  if isfield(options.own, keys{k})
    own = options.own.(keys{k});
  end
  modules(k).defines = [options.defines, own];
end
end

function options = read_options(file)
options = struct('std', '', 'flags', {{}}, 'defines', {{}}, 'own', struct());
for line = entries(file)
  parts = regexp(line{1}, '^([a-z.]+)\s+(\S+)$', 'tokens', 'once');
  if isempty(parts)
    error('module_build_options:badEntry', '%s: not an entry: ''%s''', file, line{1});
  end
  [kind, value] = deal(parts{:});
  own = regexp(kind, '^define\.([a-z]+)$', 'tokens', 'once');
  if strcmp(kind, 'std')
    options.std = value;
  elseif strcmp(kind, 'flag')
    options.flags{end + 1} = value;
  elseif strcmp(kind, 'define')
    options.defines{end + 1} = value;
  elseif ~isempty(own)
    if ~isfield(options.own, own{1})
      options.own.(own{1}) = {};
    end
    options.own.(own{1}){end + 1} = value;
  else
    error('module_build_options:badEntry', '%s: unknown kind ''%s'' in ''%s''', file, kind, line{1});
  end
end
if isempty(options.std)
  error('module_build_options:badEntry', '%s: no ''std'' entry', file);
end
end

function lines = entries(file)
% The lines of a list without comments and blanks.
lines = {};
text = strsplit(fileread(file), {'\r\n', '\n'});
for k = 1:numel(text)
  line = strtrim(regexprep(text{k}, '#.*$', ''));
  if ~isempty(line)
    lines{end + 1} = line; %#ok<AGROW>
  end
end
end
