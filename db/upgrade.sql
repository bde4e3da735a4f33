-- Brings a board database made by an earlier db/schema.sql to the current
-- form without losing a row. Run it, then db/procedures.sql and
-- db/grants.sql (scripts/db-upgrade does all three). Running it again is harmless.
CREATE TABLE IF NOT EXISTS `tv_session` (
  `digest` BINARY(32) NOT NULL,
  `account` VARCHAR(64) NOT NULL,
  `created` DATETIME NOT NULL,
  `last_used` DATETIME NOT NULL,
  PRIMARY KEY (`digest`),
  KEY `tv_session_account` (`account`),
  KEY `tv_session_last_used` (`last_used`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
CREATE TABLE IF NOT EXISTS `tv_guard` (
  `account` VARCHAR(64) NOT NULL,
  `failures` INT NOT NULL DEFAULT 0,
  `blocked_until` DATETIME NULL,
  PRIMARY KEY (`account`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
CREATE TABLE IF NOT EXISTS `tv_referral` (
  `account` VARCHAR(64) NOT NULL,
  PRIMARY KEY (`account`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
CREATE TABLE IF NOT EXISTS `tv_lock` (
  `account` VARCHAR(64) NOT NULL,
  `locked_at` DATETIME NOT NULL,
  PRIMARY KEY (`account`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
-- Accounts that published before this form paid their referrer then.
INSERT IGNORE INTO `tv_referral` (`account`) SELECT `User_id` FROM `user` WHERE `User_name` <> '';
-- One entry per server and role name. Fails, changing nothing, while two
-- entries share a pair; remove one of them first.
ALTER TABLE `fuwu` DROP INDEX IF EXISTS `fuwu_owner`, ADD UNIQUE INDEX `fuwu_owner` (`weixin`, `fuwuqi`);
-- Rows ever deleted, beside the row count: while it stands still, paging goes
-- on from the page shown.
ALTER TABLE `fuwu_count` ADD COLUMN IF NOT EXISTS `deleted` BIGINT NOT NULL DEFAULT 0;
-- Guessing is counted per account and calling address: old counts (of no
-- address) are only a minute's refusal and are dropped.
ALTER TABLE `tv_guard` ADD COLUMN IF NOT EXISTS `source` VARCHAR(64) NOT NULL DEFAULT '' AFTER `account`;
DELETE FROM `tv_guard` WHERE `source` = '';
ALTER TABLE `tv_guard` DROP PRIMARY KEY, ADD PRIMARY KEY (`account`, `source`);
ALTER TABLE `tv_guard` ADD INDEX IF NOT EXISTS `tv_guard_source` (`source`);
CREATE TABLE IF NOT EXISTS `tv_registration` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `source` VARCHAR(64) NOT NULL,
  `created` DATETIME NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `tv_registration_source` (`source`, `created`),
  KEY `tv_registration_created` (`created`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
-- Referrals record whom they paid and on which day (at most ten a day each).
ALTER TABLE `tv_referral` ADD COLUMN IF NOT EXISTS `referrer` VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS `paid_on` VARCHAR(32) NULL,
  ADD INDEX IF NOT EXISTS `tv_referral_paid` (`referrer`, `paid_on`);
-- Request ids of writes done, and the coin ledger; the ledger's opening row
-- for each existing account is written by db/procedures.sql, which reads
-- balances as the rules do.
CREATE TABLE IF NOT EXISTS `tv_request` (
  `id` CHAR(32) CHARACTER SET ascii NOT NULL,
  `account` VARCHAR(64) NULL,
  `outcome` INT NOT NULL DEFAULT 99,
  `field` INT NOT NULL DEFAULT 0,
  `amount` VARCHAR(32) NOT NULL DEFAULT '',
  `created` DATETIME NOT NULL,
  PRIMARY KEY (`id`),
  KEY `tv_request_created` (`created`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
CREATE TABLE IF NOT EXISTS `tv_ledger` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `account` VARCHAR(64) NOT NULL,
  `amount` DECIMAL(65,30) NOT NULL,
  `reason` VARCHAR(16) NOT NULL,
  `request` CHAR(32) CHARACTER SET ascii NULL,
  `note` VARCHAR(64) NOT NULL DEFAULT '',
  `at` DATETIME NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `tv_ledger_account` (`account`, `id`),
  KEY `tv_ledger_reason` (`reason`, `day`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
-- Every table gets a primary key, as a Galera cluster requires; an invisible
-- one where SELECT * must read what it read before.
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Jifen' AND COLUMN_NAME = 'tv_row') = 0, 'ALTER TABLE `Jifen` ADD COLUMN `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE, ADD PRIMARY KEY (`tv_row`)', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'zdy' AND COLUMN_NAME = 'tv_row') = 0, 'ALTER TABLE `zdy` ADD COLUMN `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE, ADD PRIMARY KEY (`tv_row`)', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'advert' AND COLUMN_NAME = 'tv_row') = 0, 'ALTER TABLE `advert` ADD COLUMN `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE, ADD PRIMARY KEY (`tv_row`)', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
-- The entry count is spread over slots read as sums; the one row there was
-- becomes slot 0.
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'fuwu_count' AND COLUMN_NAME = 'slot') = 0, 'ALTER TABLE `fuwu_count` ADD COLUMN `slot` TINYINT UNSIGNED NOT NULL DEFAULT 0 FIRST, ADD PRIMARY KEY (`slot`)', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
-- The count is kept by the procedures that add and remove entries, no longer
-- by triggers on fuwu (a cluster node could hold one broken and refuse every
-- publish). Where they were, they go and the count is put right once, as
-- tv_recount_board does.
SET @tv_recount = (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME IN ('fuwu_count_insert', 'fuwu_count_delete'));
DROP TRIGGER IF EXISTS `fuwu_count_insert`;
DROP TRIGGER IF EXISTS `fuwu_count_delete`;
START TRANSACTION;
INSERT INTO `fuwu_count` (`slot`, `n`) SELECT 0, 0 FROM DUAL WHERE @tv_recount > 0 ON DUPLICATE KEY UPDATE `n` = `n`;
SELECT COUNT(*) INTO @tv_locked FROM `fuwu_count` WHERE @tv_recount > 0 FOR UPDATE;
SELECT COUNT(*) INTO @tv_entries FROM `fuwu` WHERE @tv_recount > 0;
UPDATE `fuwu_count` SET `n` = IF(`slot` = 0, @tv_entries, 0), `deleted` = `deleted` + (`slot` = 0) WHERE @tv_recount > 0;
COMMIT;
-- The board's day at a fixed offset, the server's when this runs first.
CREATE TABLE IF NOT EXISTS `tv_setting` (
  `name` VARCHAR(32) NOT NULL,
  `value` VARCHAR(64) NOT NULL,
  PRIMARY KEY (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT IGNORE INTO `tv_setting` (`name`, `value`)
  SELECT 'day_zone', CONCAT(IF(d < 0, '-', '+'), TIME_FORMAT(SEC_TO_TIME(ABS(d)), '%H:%i'))
    FROM (SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(),
            CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', @@global.time_zone)) AS d) AS server_offset;
CREATE TABLE IF NOT EXISTS `tv_rule_day` (
  `rule` VARCHAR(16) NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  `calls` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`rule`, `day`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
-- Request ids are keyed by their account (rows without one are of writes
-- that never finished) and carry their kind, so each account keeps only a few.
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tv_request' AND COLUMN_NAME = 'kind') = 0, 'DELETE FROM `tv_request` WHERE `account` IS NULL', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
SET @tv_step = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tv_request' AND COLUMN_NAME = 'kind') = 0, 'ALTER TABLE `tv_request` MODIFY `account` VARCHAR(64) NOT NULL FIRST, ADD COLUMN `kind` VARCHAR(16) CHARACTER SET ascii NOT NULL DEFAULT '''' AFTER `id`, DROP PRIMARY KEY, ADD PRIMARY KEY (`account`, `id`), ADD KEY `tv_request_kind` (`account`, `kind`, `created`)', 'DO 0');
EXECUTE IMMEDIATE @tv_step;
-- Calls of a session are keyed to its connection: sessions opened before
-- have no key and sign in again.
ALTER TABLE `tv_session` ADD COLUMN IF NOT EXISTS `call_key` BINARY(32) NULL AFTER `account`;
