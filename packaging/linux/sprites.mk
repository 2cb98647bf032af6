# Converts every .bmp in the folder that make runs in into a .c of its own,
# under make -j4 too. Copy it there as the Makefile, or include it from the
# Makefile there. BMP2PLANES is the program's full path, by default in
# ~/bin; each conversion's code.c appears beside it and is moved to the
# sprite's .c. No other file is made, replaced or deleted. A conversion
# stopped by HUP, INT or TERM (Ctrl-C, a closed terminal, kill) deletes the
# code.c that it made; one killed outright leaves it, and the next make stops.

# Make reads a value from the command line or the environment as make's own
# text: a $ in a folder's name would run a function or drop a variable, and
# a command-line value is read so again for each recipe's environment. Such
# a value, HOME's too, is taken as it stands, once, before anything reads it.
BMP2PLANES ?= $(value HOME)/bin/bmp2planes
ifneq ($(filter command environment,$(firstword $(origin BMP2PLANES))),)
override BMP2PLANES := $(value BMP2PLANES)
export BMP2PLANES
endif

all: sprites
.PHONY: all sprites

# A text quoted for the shell, whatever it holds.
bmp2planes_quote = '$(subst ','\'',$1)'

# The path goes to the shell quoted: a folder's name is not a command.
bmp2planes_is_program = case $1 in (/*) test -f $1 && test -x $1 && echo ok ;; esac
ifneq ($(shell $(call bmp2planes_is_program,$(call bmp2planes_quote,$(BMP2PLANES)))),ok)
$(error $(BMP2PLANES) is not the full path of a program: set BMP2PLANES to the full path of bmp2planes)
endif

# Each conversion holds a lock on the program's folder, which leaves no file,
# while its code.c is written there and moved away. A code.c that is there
# under that lock, another make's conversions done, is no conversion's: make
# stops before one replaces it.
bmp2planes_locked = exec 9<"$${1%/*}/" && flock 9
ifneq ($(shell set -- $(call bmp2planes_quote,$(BMP2PLANES)); $(bmp2planes_locked) && \
  { [ ! -e "$${1%/*}/code.c" ] && [ ! -h "$${1%/*}/code.c" ] || echo there; }),)
$(error a code.c is beside $(BMP2PLANES), and each conversion would replace it: move it away, then run make again)
endif

# Make's built-in rules are off, in an including Makefile too: with them, a
# sprite's .c is a C source, and Makefile.bmp's .c would be compiled over the
# Makefile when make remakes its makefiles, even under make -n. So the only
# rule is the one below, for the sprites listed, and no makefile is a target.
MAKEFLAGS += -r

# The shell lists the sprites, as make would split a name at a space. Make
# reads a rule's names as more than names where they hold white space or a
# control character, one of ; : % # = |, a wildcard (* ? [), or start with
# -: those sprites are not converted but named, all in one message, with a
# control character shown as ?. Such a name never gives C arrays anyway, nor
# does a name that starts with a dot, or .BMP or another spelling of .bmp,
# which are named with them.
bmp2planes_odd_name = -* | *[[:space:][:cntrl:]\;:%\#=\|\*\?\[]*

# Whether the file $1 holds exactly what the program writes for a sprite
# whose arrays are named after $2: one of the three types, each element 0x
# and that type's number of lower-case digits, at most 128 of them, the same
# number in both, a CR LF between and no line break at the end. No such text
# is longer than 4096 bytes, and a NUL, which the shell drops, makes it
# shorter than the file.
bmp2planes_is_output = bmp2planes_is_output() { \
  [ -f "$$1" ] && [ ! -h "$$1" ] && size=$$(wc -c <"$$1") && [ "$$size" -le 4096 ] || return 1; \
  text=$$(cat -- "$$1" && echo .) && text=$${text%.} && [ "$${\#text}" -eq "$$size" ] || return 1; \
  for format in 'char 2' 'short 4' 'long 8'; do \
    type=$${format% *} digits=$${format\#* }; \
    d="unsigned $$type SD$$2[]={" l="};$$(printf '\r')$$(printf '\nx')"; l="$${l%x}unsigned $$type SL$$2[]={"; \
    case $$text in ("$$d"*"$$l"*"};") ;; (*) continue ;; esac; \
    rest=$${text\#"$$d"} && rest=$${rest%"};"} && d=$${rest%%"$$l"*} && l=$${rest\#*"$$l"}; \
    case $$d$$l in (*[!0-9a-fx,]*) return 1 ;; esac; \
    [ "$${\#d}" -eq "$${\#l}" ] && [ "$${\#d}" -lt $$((128 * (digits + 3))) ] && \
    [ "$$(printf '%s\n' "$$d" "$$l" | grep -cxE "(0x[0-9a-f]{$$digits}(,0x[0-9a-f]{$$digits})*)?")" -eq 2 ]; \
    return; \
  done; return 1; }

# Each sprite with a name make can take, whose .c is missing or the program's
# output for it; and, after a |, each other .c beside a sprite, which make
# does not touch.
bmp2planes_found := $(shell export LC_ALL=C; $(bmp2planes_is_output); for f in *.bmp; do \
  case $$f in ($(bmp2planes_odd_name)) continue ;; esac; [ -f "$$f" ] || continue; \
  if [ ! -e "$${f%.bmp}.c" ] && [ ! -h "$${f%.bmp}.c" ] || bmp2planes_is_output "$${f%.bmp}.c" "$${f%%.*}"; \
  then printf '%s\n' "$$f"; else printf '|%s\n' "$${f%.bmp}.c"; fi; done)
bmp2planes_sprites := $(filter-out |%,$(bmp2planes_found))
bmp2planes_kept := $(patsubst |%,'%',$(filter |%,$(bmp2planes_found)))
bmp2planes_odd := $(shell for f in *.[bB][mM][pP] .*.[bB][mM][pP] .[bB][mM][pP]; do \
  case $$f in (.*|$(bmp2planes_odd_name)) ;; (*.bmp) continue ;; esac; \
  [ ! -f "$$f" ] || printf " '%s'" "$$f"; done | tr '[:cntrl:]' '?')
# In the program's own folder, as the archive unpacks, code.bmp's .c is the
# program's code.c: each conversion would replace it, and its move fails.
bmp2planes_code_here := $(if $(filter code.bmp,$(bmp2planes_sprites)),$(shell \
  set -- $(call bmp2planes_quote,$(BMP2PLANES)); [ ! . -ef "$${1%/*}" ] || echo yes))
ifneq ($(bmp2planes_code_here),)
bmp2planes_sprites := $(filter-out code.bmp,$(bmp2planes_sprites))
bmp2planes_odd := $(bmp2planes_odd) 'code.bmp'
endif
comma := ,
bmp2planes_odd_message = make cannot take these sprites by their names:$(bmp2planes_odd). Rename \
  each to only letters, digits and _ before .bmp (the arrays are named after the file$(if \
  $(bmp2planes_code_here),; beside the program$(comma) code.bmp's .c would be its code.c)), then run make again.
bmp2planes_kept_message = make keeps these files, which are not their sprites' arrays as bmp2planes \
  writes them: $(bmp2planes_kept). Move them away, or rename their sprites, then run make again.

# Each kind of sprite left out is named in one message as make reads the
# recipe, before any conversion, so that a failing sprite, which stops make
# without -k, cannot keep it back; every other one is still converted, and
# make fails at the end.
bmp2planes_left_out = $(bmp2planes_odd)$(bmp2planes_kept)
$(if $(bmp2planes_odd),$(warning $(bmp2planes_odd_message)))
$(if $(bmp2planes_kept),$(warning $(bmp2planes_kept_message)))
sprites: $(bmp2planes_sprites:.bmp=.c)
	$(if $(bmp2planes_left_out),@echo 'make left out the files named as it started.' >&2; exit 1)

# The file at $1 as it is now, or nothing: its device and inode.
bmp2planes_identity = stat -c %d:%i -- $1 2>/dev/null

# One conversion at a time, even under make -j, as they share that code.c.
# Under the lock no code.c is there before the program runs, so the one there
# once it has run is the conversion's own: its identity is taken then, and
# whatever stops the conversion before it is moved, a signal or a failed mv,
# deletes that file, and only while it is still that file. A signal is taken
# once the command it came during has ended, and then stops the shell as it
# would have.
$(bmp2planes_sprites:.bmp=.c): %.c: %.bmp
	@set -- $(call bmp2planes_quote,$(BMP2PLANES)) $(call bmp2planes_quote,$<) $(call bmp2planes_quote,$@); \
	code=$${1%/*}/code.c ran= made=; \
	take_back() { [ -z "$$ran" ] || [ -n "$$made" ] || made=$$($(call bmp2planes_identity,"$$code")); \
	  [ -z "$$made" ] || [ "$$($(call bmp2planes_identity,"$$code"))" != "$$made" ] || rm -f -- "$$code"; }; \
	for signal in HUP INT TERM; do trap "take_back; trap - $$signal; kill -s $$signal \$$\$$" "$$signal"; done; \
	$(bmp2planes_locked) || exit; \
	if [ -e "$$code" ] || [ -h "$$code" ]; then \
	  printf '%s\n' "a code.c is beside $$1, and this conversion would replace it: move it away, then run make again" >&2; \
	  exit 1; fi; \
	ran=yes; "$$1" "$$2" </dev/null 9<&-; status=$$?; made=$$($(call bmp2planes_identity,"$$code")); \
	if [ "$$status" -ne 0 ]; then take_back; printf ' (%s)\n' "$$2"; exit 1; fi; \
	mv -- "$$code" "$$3" || { take_back; exit 1; }
